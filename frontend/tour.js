/*
 * tour.js: the in-app guides' engine. For now it holds the one check every animated screen shares:
 * whether the system asks for reduced motion.
 */

// True when the system setting asks the page to keep still.
function prefersReducedMotion() {
  try {
    return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
  } catch (_) {
    return false;
  }
}
