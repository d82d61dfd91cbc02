// Save in the settings dialog: the fifteen values and the keys.
import { useSettingsStore, type KeyAccount } from '../../stores/settings'
import { KEY_ROWS } from './modelOptions'

export interface SaveOutcome {
  /** The provider labels whose key could not be stored; empty when all were. */
  failedKeys: string[]
}

export async function saveAllSettings(): Promise<SaveOutcome> {
  const settings = useSettingsStore()
  settings.save()
  const failed: KeyAccount[] = await settings.storeKeys()
  return { failedKeys: KEY_ROWS.filter((r) => failed.includes(r.account)).map((r) => r.label) }
}

/** The line shown when keys were not stored; it names providers, never a key. */
export function keyFailureText(labels: readonly string[]): string {
  return `Could not store the ${labels.join(', ')} key${labels.length > 1 ? 's' : ''} in the credential store.`
}
