// The run-wide values the root component provides to the components under it.
import type { InjectionKey, Ref } from 'vue'

/** Noise atoms are shown and sent with questions. */
export const INCLUDE_NOISE: InjectionKey<Readonly<Ref<boolean>>> = Symbol('includeNoise')
/** A page is being imported: the canvas shows its loading state. */
export const IS_LOADING: InjectionKey<Readonly<Ref<boolean>>> = Symbol('isLoading')
/** The input bar is waiting for an answer (it sets this itself). */
export const IS_INPUT_THINKING: InjectionKey<Ref<boolean>> = Symbol('isInputThinking')
/** Touch mode is on (forced in the settings, or a coarse pointer). */
export const IS_TOUCH: InjectionKey<Readonly<Ref<boolean>>> = Symbol('isTouch')
