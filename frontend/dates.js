/*
 * dates.js: one way to show a date on every screen. Dates are always English; only the order of
 * day and month follows the user's region.
 */
var DATE_STYLES = {
  short: { day: 'numeric', month: 'short' },
  shortYear: { day: 'numeric', month: 'short', year: 'numeric' },
  long: { day: 'numeric', month: 'long', year: 'numeric' },
  longNoYear: { day: 'numeric', month: 'long' },
  full: { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' },
  fullNoYear: { weekday: 'long', day: 'numeric', month: 'long' },
  weekdayShort: { weekday: 'short', day: 'numeric', month: 'short' },
  weekdayShortYear: { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' },
  weekdayLongShort: { weekday: 'long', day: 'numeric', month: 'short' },
  weekday: { weekday: 'long' },
  month: { month: 'long' },
  monthYear: { month: 'long', year: 'numeric' },
  monthShortYear: { month: 'short', year: 'numeric' },
  dateTime: { day: 'numeric', month: 'long', year: 'numeric', hour: 'numeric', minute: '2-digit' },
};

// Regions that write the month before the day.
var MONTH_FIRST_REGIONS = ['US', 'CA', 'PH'];

function dateLocale() {
  try {
    var tag = String(navigator.language || '').replace(/_/g, '-');
    var m = /^[A-Za-z]{2,3}(?:-[A-Za-z]{4})?-([A-Za-z]{2})(?:-|$)/.exec(tag);
    if (m && MONTH_FIRST_REGIONS.indexOf(m[1].toUpperCase()) !== -1) return 'en-US';
  } catch (_) {
    // An unreadable language falls through to the day-first order.
  }
  return 'en-GB';
}

var dateFormatCache = new Map();

function dateFormatter(locale, style) {
  var named = typeof style === 'string';
  var options = named ? (DATE_STYLES[style] || DATE_STYLES.long) : (style || DATE_STYLES.long);
  var key = locale + '|' + (named ? (DATE_STYLES[style] ? style : 'long') : JSON.stringify(options));
  var formatter = dateFormatCache.get(key);
  if (!formatter) {
    try {
      formatter = new Intl.DateTimeFormat(locale, options);
    } catch (_) {
      try {
        formatter = new Intl.DateTimeFormat('en-US', options);
      } catch (__) {
        // Options no locale accepts: a readable date beats a broken screen.
        formatter = new Intl.DateTimeFormat('en-US', DATE_STYLES.long);
      }
    }
    dateFormatCache.set(key, formatter);
  }
  return formatter;
}

function styleShowsTime(style) {
  if (style === 'dateTime') return true;
  return !!style && typeof style === 'object' && (style.hour !== undefined || style.minute !== undefined);
}

// A calendar day ("2026-08" or "2026-08-24", alone or in front of a time) is read as that day at
// noon local time, so no time-zone offset can move it onto a neighbouring day.
var CALENDAR_TEXT = /^(\d{4})-(\d{2})(?:-(\d{2}))?(?=$|[ T]\d)/;

function calendarDay(text) {
  var m = CALENDAR_TEXT.exec(text);
  if (!m) return undefined;
  var year = Number(m[1]);
  var month = Number(m[2]);
  var day = m[3] === undefined ? 1 : Number(m[3]);
  var date = new Date(year, month - 1, day, 12, 0, 0, 0);
  // 2026-02-30 must not roll over into March.
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

function formatDate(value, style) {
  if (value === null || value === undefined || value === '') return '';
  if (style === undefined || style === null) style = 'long';
  var date;
  if (value instanceof Date) {
    date = value;
  } else if (typeof value === 'string') {
    var day = styleShowsTime(style) && value.indexOf('T') !== -1 ? undefined : calendarDay(value);
    date = day === undefined ? new Date(value) : day;
  } else if (typeof value === 'number') {
    date = new Date(value);
  } else {
    date = null;
  }
  if (!date || isNaN(date.getTime())) return String(value);
  return dateFormatter(dateLocale(), style).format(date);
}
