// The mark is part of the script itself, so the chrome's first paint has it without a request.
import logo from '../brand/logo.svg?inline';

export const LOGO_URL: string = logo;
