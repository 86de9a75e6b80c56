/*
 * drawer.js: the page shell's bottom drawer. Nothing opens it any more (days and weeks open
 * their overviews), but switching accounts still closes it, and its overlay closes it on a click.
 */

function closeDrawer() {
  ['day-drawer', 'drawer-overlay'].forEach(function (id) {
    var el = document.getElementById(id);
    if (el) el.classList.remove('open');
  });
}

(function bindDrawerOverlay() {
  var bind = function () {
    var overlay = document.getElementById('drawer-overlay');
    if (!overlay || overlay.__drawerBound) return;
    overlay.__drawerBound = true;
    overlay.addEventListener('click', function () { closeDrawer(); });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind);
  else bind();
})();
