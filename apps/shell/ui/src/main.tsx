import '@fontsource/dm-sans/400.css';
import '@fontsource/dm-sans/500.css';
import '@fontsource/dm-sans/600.css';
import '@fontsource/jetbrains-mono/400.css';
import './styles/theme.css';
import './styles/chrome.css';
import './styles/tabs.css';
import './styles/navigation.css';
import './styles/panes.css';
import './styles/panels.css';
import './styles/identity.css';
import './styles/assistant.css';
import './styles/terminal.css';
import { render } from 'preact';
import { App } from './app';

const root = document.getElementById('root');
if (root === null) throw new Error('The chrome document has no #root element');
render(<App />, root);
