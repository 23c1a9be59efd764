// The social console page. It reaches the native side only through the `social_host` command.

const bridge = window.__ORLAYA__;

async function host(action, data) {
  return bridge.invoke('social_host', data === undefined ? { action } : { action, data });
}

function showStatus(message, failed) {
  const status = document.getElementById('status');
  status.textContent = message;
  status.setAttribute('role', failed ? 'alert' : 'status');
}

async function start() {
  try {
    const info = await host('info');
    document.getElementById('product').textContent = `${info.product} ${info.version}`;
    showStatus(
      info.supported
        ? 'Open Maestrel, sign in and pair this app. Then connect each social account.'
        : 'Native publishing requires the Windows build. Use Maestrel with Corvane on this system.',
      false,
    );
  } catch (error) {
    showStatus(String(error), true);
  }
}

start();
