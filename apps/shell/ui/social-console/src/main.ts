// The social console page's module: everything it does starts here.
import { bridgeHost } from './extension/host';
import { startConsole } from './page/start';
import { planningWorker } from './page/planning-worker';

void startConsole({
  host: bridgeHost(window.__ORLAYA__),
  doc: document,
  pageUrl: location.href,
  makeWorker: planningWorker,
}).catch(() => {
  // The start shows its own failure in the status line.
});
