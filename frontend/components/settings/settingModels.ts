// The settings dialog's two-way bindings: each reads the settings store and
// writes through its actions, so a control changes the value in memory at once.
import { computed, reactive, type WritableComputedRef } from 'vue'
import { KEY_ACCOUNTS, useSettingsStore, type KeyAccount, type StoredSettings } from '../../stores/settings'

/** One of the fifteen values, for `v-model`. */
export function settingModel<K extends keyof StoredSettings>(key: K): WritableComputedRef<StoredSettings[K]> {
  const settings = useSettingsStore()
  return computed({
    get: () => settings[key] as StoredSettings[K],
    set: (value) => settings.setValue(key, value),
  })
}

/** The three provider keys by account, for `v-model` on `keys[account]`. */
export function keyModels(): Record<KeyAccount, string> {
  const settings = useSettingsStore()
  const models = {} as Record<KeyAccount, WritableComputedRef<string>>
  for (const account of KEY_ACCOUNTS) {
    models[account] = computed({ get: () => settings[account], set: (value) => settings.setKey(account, value) })
  }
  // A reactive object reads each binding's value and writes through its setter.
  return reactive(models)
}
