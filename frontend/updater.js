/*
 * updater.js: quiet update checks at start and once a day, the dialog that offers a found update
 * (with a backup first), the install with its progress, and the About section of the workspace
 * settings. Downloading, checking the signature and installing are the backend's; this only asks
 * and shows.
 */
var updater = {
  version: '',
  shown: '',
  installing: false,

  async start() {
    try {
      updater.version = String(await desktop.invoke('app_version'));
    } catch (_) {
      return; // no backend, no checks in this run
    }
    updater.silentCheck();
    setInterval(function () { updater.silentCheck(); }, 86400000);
  },

  async silentCheck() {
    try {
      var update = await desktop.invoke('check_update');
      if (update && update.version && String(update.version) !== updater.shown) updater.offer(update);
    } catch (_) {
      // Offline, endpoint down or updater busy: the next check tries again.
    }
  },

  offer(update) {
    if (!update || !update.version) return;
    updater.shown = String(update.version);
    var dlg = document.getElementById('update-dialog');
    if (dlg && updater.installing) return; // never redraw the dialog under a running install
    if (!dlg) {
      dlg = document.createElement('dialog');
      dlg.id = 'update-dialog';
      dlg.className = 'appearance-dialog update-dialog';
      dlg.setAttribute('aria-labelledby', 'update-dialog-title');
      dlg.addEventListener('cancel', function (event) {
        if (updater.installing) event.preventDefault();
      });
      // Some engines let a repeated Escape through despite the refused cancel; an install under
      // way keeps its dialog whatever closed it.
      dlg.addEventListener('close', function () {
        if (updater.installing && typeof dlg.showModal === 'function') dlg.showModal();
      });
      document.body.appendChild(dlg);
    }
    var esc = desktop.escape;
    var notes = typeof update.notes === 'string' && update.notes.trim() !== ''
      ? '<div class="update-notes">' + esc(update.notes) + '</div>' : '';
    dlg.innerHTML =
      '<h2 id="update-dialog-title">Quillmark ' + esc(update.version) + ' is available</h2>' +
      '<p>You have ' + esc(updater.version) + '.</p>' +
      notes +
      '<div class="update-backup">' +
      '<p>Your data should carry over safely to the new version. To be sure, export a backup first.</p>' +
      '<button type="button" class="btn" data-update-backup>Export a backup</button>' +
      '<p class="update-backup-status" role="status"></p>' +
      '</div>' +
      '<progress class="update-progress" hidden></progress>' +
      '<p class="update-status" role="status"></p>' +
      '<div class="dialog-actions">' +
      '<button type="button" class="btn accent-btn" data-update-now>Update now</button>' +
      '<button type="button" class="btn" data-update-later>Later</button>' +
      '</div>';
    dlg.querySelector('[data-update-later]').addEventListener('click', function () { dlg.close(); });
    dlg.querySelector('[data-update-now]').addEventListener('click', function () { updater.install(dlg); });
    var backupButton = dlg.querySelector('[data-update-backup]');
    backupButton.addEventListener('click', function () {
      updater.backup(backupButton, dlg.querySelector('.update-backup-status'));
    });
    if (!dlg.open && typeof dlg.showModal === 'function') dlg.showModal();
  },

  async backup(button, status) {
    button.disabled = true;
    status.textContent = 'Exporting…';
    try {
      var now = new Date();
      var day = now.getFullYear() + '-' + String(now.getMonth() + 1).padStart(2, '0') + '-' +
        String(now.getDate()).padStart(2, '0');
      var device = typeof backupDevicePrefs === 'function' ? backupDevicePrefs() : {};
      var result = await desktop.invoke('export_backup', { fileName: 'Quillmark backup ' + day, device: device });
      var path = result && result.path !== undefined && result.path !== null ? String(result.path) : '';
      status.textContent = 'Saved the backup to ' + path + '. ';
      var show = document.createElement('button');
      show.type = 'button';
      show.className = 'text-link';
      show.textContent = 'Show in folder';
      show.addEventListener('click', function () {
        desktop.invoke('show_in_folder', { path: path }).catch(function (error) {
          status.textContent = error.message;
        });
      });
      status.appendChild(show);
    } catch (error) {
      status.textContent = error.message;
    } finally {
      button.disabled = false;
    }
  },

  async install(dlg) {
    if (updater.installing) return;
    updater.installing = true;
    var buttons = Array.prototype.slice.call(dlg.querySelectorAll('button'));
    buttons.forEach(function (b) { b.disabled = true; });
    var bar = dlg.querySelector('.update-progress');
    var status = dlg.querySelector('.update-status');
    bar.removeAttribute('value'); // no value: the bar runs indeterminate until a size is known
    bar.hidden = false;
    status.textContent = 'Downloading…';

    var unlisten = null;
    var bridge = window.__QUILLMARK_BRIDGE__;
    if (bridge && typeof bridge.listen === 'function') {
      try {
        unlisten = await bridge.listen('update-progress', function (event) {
          updater.showProgress(bar, status, event && event.payload);
        });
      } catch (_) {
        unlisten = null; // the install still runs, only without a percentage
      }
    }

    try {
      // A successful install is never answered: the application restarts with the new version.
      await desktop.invoke('install_update');
    } catch (error) {
      // Once the whole release is in, a call that loses its backend is the restart itself:
      // the window stays on "Installing…" until the new version takes over.
      if (error.connectionLost && bar.max > 0 && bar.value >= bar.max) return;
      status.textContent = error.message;
      bar.hidden = true;
      buttons.forEach(function (b) { b.disabled = false; });
      updater.installing = false;
      if (typeof unlisten === 'function') {
        try { unlisten(); } catch (_) { /* already gone */ }
      }
    }
  },

  showProgress(bar, status, progress) {
    if (!progress) return;
    var total = Number(progress.total);
    var downloaded = Number(progress.downloaded) || 0;
    if (!total || !isFinite(total)) return; // no announced size: stay indeterminate
    bar.max = total;
    bar.value = Math.min(downloaded, total);
    status.textContent = downloaded >= total
      ? 'Installing… Quillmark will restart.'
      : 'Downloading… ' + Math.floor(downloaded / total * 100) + '%';
  },

  settingsSectionHtml() {
    if (!updater.version) return '';
    return '<section class="about-section">' +
      '<h3>About</h3>' +
      '<p><b class="qx-word">quill<span>mark</span></b> version ' + desktop.escape(updater.version) + '</p>' +
      '<button type="button" class="btn" data-update-check>Check for updates</button>' +
      '<p class="about-status" role="status"></p>' +
      '</section>';
  },

  bindSettings(root) {
    var section = root && root.querySelector ? root.querySelector('.about-section') : null;
    if (!section) return;
    var button = section.querySelector('[data-update-check]');
    var status = section.querySelector('.about-status');
    button.addEventListener('click', async function () {
      button.disabled = true;
      button.textContent = 'Checking…';
      status.textContent = '';
      try {
        var update = await desktop.invoke('check_update');
        if (update && update.version) {
          updater.offer(update);
        } else {
          status.textContent = "You're up to date.";
        }
      } catch (_) {
        status.textContent = "Couldn't reach the update server. Check your connection and try again.";
      } finally {
        button.disabled = false;
        button.textContent = 'Check for updates';
      }
    });
  },
};

document.addEventListener('DOMContentLoaded', function () { updater.start(); });
