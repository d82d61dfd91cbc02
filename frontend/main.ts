import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './components/App.vue'
import { answerBeforeClose } from './app/beforeClose'
import './styles/main.css'

answerBeforeClose()
createApp(App).use(createPinia()).mount('#app')
