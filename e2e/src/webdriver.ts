// A small W3C WebDriver client: only the endpoints these tests use, typed, over fetch.

/** The key under which W3C WebDriver wraps a web element reference. */
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface WindowRect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface ElementRef {
  readonly [ELEMENT_KEY]: string;
}

/** A failure reported by the driver, with its W3C error code (e.g. "no such element"). */
export class WebDriverError extends Error {
  override readonly name = 'WebDriverError';
  readonly code: string;
  readonly status: number;

  constructor(code: string, message: string, status: number) {
    super(`${code}: ${message}`);
    this.code = code;
    this.status = status;
  }
}

/** Requests longer than this are treated as a hung driver rather than waited on forever. */
const REQUEST_TIMEOUT_MS = 60_000;

async function request(method: 'GET' | 'POST' | 'DELETE', url: string, body?: unknown): Promise<unknown> {
  const init: RequestInit = { method, signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) };
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json; charset=utf-8' };
    init.body = JSON.stringify(body);
  }
  const response = await fetch(url, init);
  const text = await response.text();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new WebDriverError('invalid response', `${method} ${url} answered ${response.status}: ${text.slice(0, 200)}`, response.status);
  }
  const value = (parsed as { value?: unknown }).value;
  if (!response.ok) {
    const failure = (value ?? {}) as { error?: unknown; message?: unknown };
    throw new WebDriverError(String(failure.error ?? 'unknown error'), String(failure.message ?? text), response.status);
  }
  return value;
}

export interface DriverStatus {
  readonly ready: boolean;
  readonly message: string;
}

export async function driverStatus(baseUrl: string): Promise<DriverStatus> {
  return (await request('GET', `${baseUrl}/status`)) as DriverStatus;
}

/** Starts a browser session; `capabilities` go into `alwaysMatch`. */
export async function newSession(baseUrl: string, capabilities: Record<string, JsonValue>): Promise<Session> {
  const value = (await request('POST', `${baseUrl}/session`, { capabilities: { alwaysMatch: capabilities } })) as {
    sessionId: string;
    capabilities: Record<string, unknown>;
  };
  return new Session(baseUrl, value.sessionId, value.capabilities);
}

export class Session {
  readonly id: string;
  readonly capabilities: Readonly<Record<string, unknown>>;
  private readonly base: string;

  constructor(baseUrl: string, id: string, capabilities: Record<string, unknown>) {
    this.id = id;
    this.capabilities = capabilities;
    this.base = `${baseUrl}/session/${id}`;
  }

  private call(method: 'GET' | 'POST' | 'DELETE', path: string, body?: unknown): Promise<unknown> {
    // The protocol wants a JSON body on every POST, even when there is nothing to say.
    return request(method, `${this.base}${path}`, method === 'POST' ? (body ?? {}) : body);
  }

  async delete(): Promise<void> {
    await this.call('DELETE', '');
  }

  async setScriptTimeout(ms: number): Promise<void> {
    await this.call('POST', '/timeouts', { script: ms });
  }

  /** Runs `script` as a function body; `arguments` holds `args`; its return value comes back. */
  async execute<T = unknown>(script: string, args: readonly JsonValue[] = []): Promise<T> {
    return (await this.call('POST', '/execute/sync', { script, args })) as T;
  }

  /** Like execute, but the answer is what the script passes to its last argument, a callback. */
  async executeAsync<T = unknown>(script: string, args: readonly JsonValue[] = []): Promise<T> {
    return (await this.call('POST', '/execute/async', { script, args })) as T;
  }

  async navigate(url: string): Promise<void> {
    await this.call('POST', '/url', { url });
  }

  async currentUrl(): Promise<string> {
    return (await this.call('GET', '/url')) as string;
  }

  async title(): Promise<string> {
    return (await this.call('GET', '/title')) as string;
  }

  async findElement(css: string): Promise<Element> {
    const ref = (await this.call('POST', '/element', { using: 'css selector', value: css })) as ElementRef;
    return new Element(this, ref[ELEMENT_KEY]);
  }

  async findElements(css: string): Promise<Element[]> {
    const refs = (await this.call('POST', '/elements', { using: 'css selector', value: css })) as ElementRef[];
    return refs.map((ref) => new Element(this, ref[ELEMENT_KEY]));
  }

  async windowHandle(): Promise<string> {
    return (await this.call('GET', '/window')) as string;
  }

  async windowHandles(): Promise<string[]> {
    return (await this.call('GET', '/window/handles')) as string[];
  }

  async switchToWindow(handle: string): Promise<void> {
    await this.call('POST', '/window', { handle });
  }

  async windowRect(): Promise<WindowRect> {
    return (await this.call('GET', '/window/rect')) as WindowRect;
  }

  async setWindowRect(rect: Partial<WindowRect>): Promise<WindowRect> {
    return (await this.call('POST', '/window/rect', rect)) as WindowRect;
  }

  /** Enters a frame of the current document (`null`: back to the top document). */
  async switchToFrame(frame: Element | number | null): Promise<void> {
    const id = frame instanceof Element ? frame.reference() : frame;
    await this.call('POST', '/frame', { id });
  }

  /** A PNG of the current top-level browsing context's viewport. */
  async screenshot(): Promise<Buffer> {
    const base64 = (await this.call('GET', '/screenshot')) as string;
    return Buffer.from(base64, 'base64');
  }

  /** @internal */
  elementCall(method: 'GET' | 'POST', elementId: string, path: string, body?: unknown): Promise<unknown> {
    return this.call(method, `/element/${elementId}${path}`, body);
  }
}

export class Element {
  private readonly session: Session;
  readonly id: string;

  constructor(session: Session, id: string) {
    this.session = session;
    this.id = id;
  }

  /** The JSON form that passes this element as a script argument. */
  reference(): { [ELEMENT_KEY]: string } {
    return { [ELEMENT_KEY]: this.id };
  }

  async click(): Promise<void> {
    await this.session.elementCall('POST', this.id, '/click');
  }

  async text(): Promise<string> {
    return (await this.session.elementCall('GET', this.id, '/text')) as string;
  }

  async attribute(name: string): Promise<string | null> {
    return (await this.session.elementCall('GET', this.id, `/attribute/${encodeURIComponent(name)}`)) as string | null;
  }
}
