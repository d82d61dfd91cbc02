// Whether the page has database operations under way: the root marks it, so
// that whoever watches the page can tell when everything the user did has
// been stored.
import { onScopeDispose, ref, type Ref } from 'vue'
import { watchBusy } from '../data/db'

/** True while database operations are under way; follows them for as long as the calling scope lives. */
export function useDatabaseBusy(): Ref<boolean> {
  const busy = ref(false)
  onScopeDispose(watchBusy((now) => (busy.value = now)))
  return busy
}
