import { createHash, createPrivateKey, sign } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

// The update feed of the development agent service. Its release package is packed and signed
// here, at run time, with the development key, so nothing signed is kept in the repository.

export type UpdateMode = 'none' | 'newer' | 'bad-signature' | 'missing-package';
export const UPDATE_MODES: readonly UpdateMode[] = ['none', 'newer', 'bad-signature', 'missing-package'];

export const UPDATES_PATH = '/api/v1/browser/updates';
export const PLATFORM_KEY = 'linux-x86_64';

const KEY_FILE = new URL('../keys/update-signing.DEVELOPMENT-ONLY.pem', import.meta.url);
const PROFILE_FILE = new URL('../../../config/deployment/local.json', import.meta.url);

export class UpdateFeed {
  mode: UpdateMode = 'none';
}

/** The next version after `current`: its last numeric component plus one. */
export function nextVersion(current: string): string | null {
  if (!/^\d+(\.\d+)*$/.test(current)) return null;
  const parts = current.split('.').map(Number);
  parts[parts.length - 1]! += 1;
  return parts.join('.');
}

function tarEntry(name: string, content: Buffer, mode: number): Buffer {
  const header = Buffer.alloc(512);
  header.write(name, 0, 100, 'utf8');
  header.write(`${mode.toString(8).padStart(7, '0')}\0`, 100);
  header.write('0000000\0', 108);
  header.write('0000000\0', 116);
  header.write(`${content.length.toString(8).padStart(11, '0')}\0`, 124);
  // A fixed time, so the package signed for the answer is the one downloaded afterwards.
  header.write(`${(1_700_000_000).toString(8).padStart(11, '0')}\0`, 136);
  header.write('        ', 148);
  header.write('0', 156);
  header.write('ustar\0', 257);
  header.write('00', 263);
  let sum = 0;
  for (const byte of header) sum += byte;
  header.write(`${sum.toString(8).padStart(6, '0')}\0 `, 148);
  const padding = Buffer.alloc((512 - (content.length % 512)) % 512);
  return Buffer.concat([header, content, padding]);
}

/** A gzip tar holding the contents of an installation folder of `version`. */
export function releasePackage(version: string): Buffer {
  const launcher = Buffer.from(`#!/bin/sh\necho "Orlaya Browser ${version} (development update)"\n`);
  return gzipSync(
    Buffer.concat([
      tarEntry('orlaya-browser', launcher, 0o755),
      tarEntry('VERSION', Buffer.from(`${version}\n`), 0o644),
      Buffer.alloc(1024),
    ]),
  );
}

/** The development key's id, read from the public key the local profile configures. */
function developmentKeyId(): Buffer {
  const profile = JSON.parse(readFileSync(PROFILE_FILE, 'utf8')) as { updates: { publicKey: string } };
  const keyFile = Buffer.from(profile.updates.publicKey, 'base64').toString('utf8');
  return Buffer.from(keyFile.split('\n')[1]!, 'base64').subarray(2, 10);
}

/** Base64 of the four-line signature file over `data`, in the prehashed ("ED") form. */
export function signPackage(data: Buffer, trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:orlaya-browser.tar.gz`): string {
  const key = createPrivateKey(readFileSync(KEY_FILE));
  const signature = sign(null, createHash('blake2b512').update(data).digest(), key);
  const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), key);
  const line = Buffer.concat([Buffer.from('ED'), developmentKeyId(), signature]).toString('base64');
  const file = `untrusted comment: signature from the development key\n${line}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`;
  return Buffer.from(file).toString('base64');
}

export interface UpdateAnswer {
  status: number;
  body?: Buffer | object;
  contentType?: string;
}

/** Answers the endpoint and the package addresses; null when `path` is not one of them. */
export function answerUpdates(feed: UpdateFeed, path: string, origin: string): UpdateAnswer | null {
  const packageMatch = /^\/api\/v1\/browser\/updates\/packages\/orlaya-browser-(\d+(?:\.\d+)*)\.tar\.gz$/.exec(path);
  if (packageMatch !== null) {
    return { status: 200, body: releasePackage(packageMatch[1]!), contentType: 'application/gzip' };
  }
  const check = /^\/api\/v1\/browser\/updates\/([^/]+)\/([^/]+)$/.exec(path);
  if (check === null || check[1] === 'packages') return null;
  const version = nextVersion(decodeURIComponent(check[2]!));
  // No newer release: the updater reads "no content" as up to date.
  if (feed.mode === 'none' || version === null) return { status: 204 };
  const name = feed.mode === 'missing-package' ? 'missing' : `orlaya-browser-${version}`;
  const signed = releasePackage(version);
  // The bad signature is a real one over other bytes, so only the comparison can catch it.
  const signature = signPackage(feed.mode === 'bad-signature' ? Buffer.concat([signed, Buffer.from('x')]) : signed);
  return {
    status: 200,
    body: {
      version,
      notes: `Development release ${version}.`,
      pub_date: new Date().toISOString(),
      platforms: { [PLATFORM_KEY]: { url: `${origin}${UPDATES_PATH}/packages/${name}.tar.gz`, signature } },
    },
  };
}
