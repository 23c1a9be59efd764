// Puts the packaged console page's body into the test document, so page tests use the real markup.
import page from '../../index.html?raw';

export function loadConsolePage(doc: Document = document): void {
  const body = /<body>([\s\S]*)<\/body>/.exec(page);
  if (!body?.[1]) throw new Error('index.html has no body');
  doc.body.innerHTML = body[1];
}
