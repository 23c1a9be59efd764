import type { FixturePage } from './fake-extension';

/**
 * A YouTube page whose account shows only in the account menu: the avatar button puts the menu
 * into the page, Escape takes it out again.
 */
export function youtubeMenuOnlyPage(url: string, avatarLabel: string, handle: string): FixturePage {
  return {
    url,
    html: `<ytd-masthead><button id="avatar-btn" aria-label="${avatarLabel}"><img alt=""></button></ytd-masthead><div id="popup"></div>`,
    setup(document) {
      document.getElementById('avatar-btn')!.addEventListener('click', () => {
        document.getElementById('popup')!.innerHTML =
          `<ytd-active-account-header-renderer><a id="channel-handle" href="/${handle}">${handle}</a></ytd-active-account-header-renderer>`;
      });
      document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') document.getElementById('popup')!.innerHTML = '';
      });
    },
  };
}
