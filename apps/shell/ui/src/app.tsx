import { TitleBar } from './chrome/title-bar';

export function App() {
  return (
    <div class="chrome">
      <TitleBar />
      <main class="content-area" aria-label="Page content" />
    </div>
  );
}
