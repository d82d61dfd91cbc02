// The active session's atoms as the analysis and export dialogs see them:
// count, context text, token estimate against the budget, and the model asked.
import { computed, type Ref } from 'vue'
import { sessionContext } from '../../parsing/chatPrompts'
import { isProviderId, PROVIDER_LABELS } from '../../providers/labels'
import { useAtomsStore } from '../../stores/atoms'
import { useSessionsStore } from '../../stores/sessions'
import { useSettingsStore } from '../../stores/settings'
import { budgetWarning, countLine, estimateTokens, overBudget } from './digest'

export function useSessionDigest(typed: Ref<string>) {
  const atomsStore = useAtomsStore()
  const sessions = useSessionsStore()
  const settings = useSettingsStore()

  const atoms = computed(() => {
    const id = sessions.activeSessionId
    return id === null ? [] : atomsStore.atoms.filter((a) => a.session_id === id)
  })
  const count = computed(() => atoms.value.length)
  const context = computed(() => sessionContext(atoms.value))
  const estimate = computed(() => estimateTokens(context.value, typed.value))
  const budget = computed(() => Number(settings.tokenBudget))
  const countText = computed(() => countLine(count.value, estimate.value))
  const warning = computed(() => (overBudget(estimate.value, budget.value) ? budgetWarning(estimate.value, budget.value) : ''))

  // The label of the model the dialogs ask.
  const label = computed(() => {
    const id = settings.defaultModel
    return isProviderId(id) ? PROVIDER_LABELS[id] : String(id)
  })

  return { atoms, count, context, estimate, budget, countText, warning, label }
}
