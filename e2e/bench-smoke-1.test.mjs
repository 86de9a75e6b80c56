import { smokeBenches } from './bench-smoke.mjs';

smokeBenches(0, 3);
