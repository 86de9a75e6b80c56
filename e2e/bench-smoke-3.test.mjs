import { smokeBenches } from './bench-smoke.mjs';

smokeBenches(2, 3);
