// Loaded into the real page by data.test.ts: the data code of the front-end
// (start-up, session export and import) with its own stores, reachable from
// the test as window.__kavriDataTest. It talks to the real host facilities.
import { createPinia, setActivePinia } from 'pinia'
import { runDataStartup } from '../../frontend/app/dataStartup'
import { exportSession, importSession } from '../../frontend/app/sessionFileIo'
import { loadSessions } from '../../frontend/data/db'
import { useSessionsStore } from '../../frontend/stores/sessions'
import { PlainAtoms } from '../../frontend/stores/testing/plainAtoms'

setActivePinia(createPinia())
const atoms = new PlainAtoms()

;(window as unknown as { __kavriDataTest: unknown }).__kavriDataTest = {
  runDataStartup: () => runDataStartup(atoms),
  refreshSessions: async () => useSessionsStore().replaceSessions(await loadSessions()),
  exportSession,
  importSession: () => importSession(atoms),
  activeSessionId: () => useSessionsStore().activeSessionId,
}
