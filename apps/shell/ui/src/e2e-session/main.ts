import { bootstrapSession } from './session-bootstrap';

const outcome = bootstrapSession({
  search: window.location.search,
  sessionStorage: window.sessionStorage,
  localStorage: window.localStorage,
  location: window.location,
});

if (outcome.kind === 'missing-token') {
  (document.getElementById('status') ?? document.body).textContent = outcome.message;
}
