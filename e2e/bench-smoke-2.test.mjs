import { smokeBenches } from './bench-smoke.mjs';

smokeBenches(1, 3);
