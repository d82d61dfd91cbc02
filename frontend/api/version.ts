// The application's version, as the "version" of package.json gives it. The
// native build reads the same field for the host's configuration, so the version
// the page sends with its update check is the one the host reports.
import { version } from '../../package.json'

export const APP_VERSION: string = version
