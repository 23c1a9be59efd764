import type { LoadError, LoadFailureReason } from '../../content/load-errors';

export interface LoadErrorText {
  heading: string;
  explanation: string;
}

function siteOf(url: string): string {
  try {
    const host = new URL(url).host;
    return host === '' ? url : host;
  } catch {
    return url;
  }
}

const TEXTS: Record<LoadFailureReason, (site: string) => LoadErrorText> = {
  'name-not-found': (site) => ({
    heading: 'This site can’t be found',
    explanation: `No server answers to the name ${site}. Check the address for a typing mistake.`,
  }),
  refused: (site) => ({
    heading: 'The connection was refused',
    explanation: `Nothing at ${site} accepted the connection. The site may be down, or not started yet.`,
  }),
  tls: (site) => ({
    heading: 'No secure connection',
    explanation: `A secure connection to ${site} could not be set up. The site may not offer HTTPS, or its certificate is not valid.`,
  }),
  timeout: (site) => ({
    heading: 'The site took too long to answer',
    explanation: `${site} did not answer in time. It may be busy or out of reach.`,
  }),
  other: (site) => ({
    heading: 'This page could not be loaded',
    explanation: `Loading the page from ${site} failed.`,
  }),
};

/** What failed, in plain words, by the reason the load gave. */
export function loadErrorText(error: Pick<LoadError, 'url' | 'reason'>): LoadErrorText {
  return TEXTS[error.reason](siteOf(error.url));
}
