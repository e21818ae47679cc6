/*
 * Supplies the looks and the behaviour of the exported page as two constant texts, which the HTML
 * export writes inline and hashes for its content policy. The script reads the page's JSON block
 * into track objects, then sorts, filters and draws them, creating table rows only for the visible
 * stretch. The two texts depend on each other: the script builds class names that the style sheet
 * colours, and its scrolling arithmetic needs the style sheet's equal row heights. Both also rely
 * on the ids, column classes and data-i18n keys in the markup that the export writes.
 */
#include "generator/exports/html_page_assets.h"

namespace sonvale::generator {

// The view points at a string literal, so it stays valid for the whole run and can be hashed and
// written without a copy. The line break after the opening parenthesis belongs to the text and so
// to the hash. The text must not contain a closing style tag, which would end the element early.
// Several selectors match class names the script puts together: "risk-row-" plus the severity
// tints a row, "risk-" plus the severity colours its dot, and the curation word itself, "favorite"
// or "reject", changes the text colour.
std::string_view html_page_style() {
  // Rows must all be equally high, because the script replaces the rows it leaves out with spacers
  // of count times height. That is why cells neither wrap nor grow but cut long text with an
  // ellipsis, and why spacer cells have no padding or border. The fixed table layout takes column
  // widths from the col elements instead of the cell contents; without it the columns could shift
  // whenever scrolling brings in other rows. The class c-num serves three columns: score, duration
  // and size. The sort arrows follow the aria-sort attribute, which the script sets on one heading
  // at a time.
  return R"CSS(
:root { color-scheme: light; --line: #d8dde3; --head: #f3f5f7; }
body { font-family: system-ui, "Segoe UI", "DejaVu Sans", sans-serif; margin: 0; color: #1d2329; background: #fff; }
header { position: sticky; top: 0; background: #fff; border-bottom: 1px solid var(--line); padding: 10px 14px; z-index: 2; }
h1 { font-size: 1.25rem; margin: 0 0 8px 0; }
.bar { display: flex; flex-wrap: wrap; gap: 12px; align-items: center; }
.bar input { font: inherit; padding: 4px 8px; min-width: 18rem; }
.bar button { font: inherit; padding: 4px 10px; }
.counts { color: #4a5560; }
.counts span + span::before { content: " \00b7  "; }
table { border-collapse: collapse; width: 100%; font-size: 0.9rem; table-layout: fixed; }
col.c-cur { width: 4.5rem; } col.c-title { width: 22%; } col.c-creator { width: 13%; } col.c-genre { width: 9%; }
col.c-license { width: 9%; } col.c-risk { width: 11rem; } col.c-num { width: 5.5rem; } col.c-page { width: 5rem; }
col.c-audio { width: 17rem; }
th { background: var(--head); text-align: left; }
th button { all: unset; cursor: pointer; display: block; box-sizing: border-box; max-width: 100%; padding: 6px 8px;
  font-weight: 600; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
th button:focus-visible { outline: 2px solid #2b6cb0; }
th[aria-sort="ascending"] button::after { content: " \25b2"; }
th[aria-sort="descending"] button::after { content: " \25bc"; }
tr.track { height: 40px; }
tr.track td { border-top: 1px solid var(--line); padding: 0 8px; height: 39px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
tr.spacer td { padding: 0; border: 0; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.curation { text-align: center; font-size: 1.05rem; }
tr.favorite td.curation { color: #b7791f; }
tr.reject { color: #8a939c; }
.dot { display: inline-block; width: 0.8em; height: 0.8em; border-radius: 50%; margin-right: 0.4em; vertical-align: -0.05em; }
.risk-0 .dot { background: #2f9e44; }
.risk-1 .dot { background: #f0b400; }
.risk-2 .dot { background: #e03131; }
tr.risk-row-0 { background: #eef8ef; }
tr.risk-row-1 { background: #fff6d8; }
tr.risk-row-2 { background: #ffecef; }
audio { height: 32px; width: 16rem; vertical-align: middle; }
.none { color: #8a939c; }
)CSS";
}

// Data passes through three lists: tracks keeps the catalog order, order is the sorted list, and
// view is what the filter leaves of order. sortBy always starts from tracks and breaks ties by
// catalog index, in both directions; a null number comes first ascending and last descending. It
// then calls applyFilter, which makes view, updates the counts, returns to the top and draws. All
// filter words must occur, each in any of the searched fields, so "piano calm" finds a track with
// "piano" in its title and "calm" in its keywords. The colour and favourite counts cover all
// tracks, not just the shown ones.
std::string_view html_page_script() {
  // render draws the visible rows plus 20 on either side. With 40 pixel rows, an 800 pixel window
  // and the page scrolled 4000 pixels past the table body's top, first is 100 - 20 = 80 and last
  // is 80 + 20 + 40 = 140, under a spacer of 3200 pixels. If a drawn row measures differently, for
  // example with zoomed text, the height is corrected and the window drawn again. Scroll events
  // are merged into one draw per frame. The closing setLanguage call does the first draw, with the
  // language from a lang parameter, else from the browser. Record text is set as textContent, so
  // markup in it stays text.
  return R"JS(
"use strict";
(function () {
  const TEXTS = {
    de: {
      page_title: "Sonvale - Musikbibliothek", heading: "Musikbibliothek", filter: "Filter",
      filter_hint: "Titel, Urheber, Musikrichtung, Lizenz ...", switch_language: "English",
      shown: "{shown} von {total} Titeln sichtbar", favorites: "Favoriten: {n}",
      risk_counts: "Grün: {g} / Gelb: {y} / Rot: {r}",
      col_curation: "Status", col_title: "Titel", col_creator: "Urheber", col_genre: "Musikrichtung",
      col_license: "Lizenz", col_risk: "Lizenzampel", col_quality: "Basiswert", col_duration: "Dauer",
      col_size: "MB", col_page: "Quelle", col_audio: "Anhören",
      risk_0: "Gruen - sicher", risk_1: "Gelb - Namensnennung", risk_2: "Rot - pruefen",
      page: "Seite", no_file: "keine Datei", no_license: "keine Angabe"
    },
    en: {
      page_title: "Sonvale - Music library", heading: "Music library", filter: "Filter",
      filter_hint: "Title, creator, genre, licence ...", switch_language: "Deutsch",
      shown: "{shown} of {total} tracks shown", favorites: "Favourites: {n}",
      risk_counts: "Green: {g} / Yellow: {y} / Red: {r}",
      col_curation: "Status", col_title: "Title", col_creator: "Creator", col_genre: "Genre",
      col_license: "License", col_risk: "License risk", col_quality: "Base score", col_duration: "Duration",
      col_size: "MB", col_page: "Source", col_audio: "Listen",
      risk_0: "Green - safe", risk_1: "Yellow - attribution", risk_2: "Red - review",
      page: "Page", no_file: "no file", no_license: "not given"
    }
  };
  const CURATION = { favorite: ["\u2605", 0], neutral: ["\u25cb", 1], reject: ["\u2715", 2] };
  const BUFFER = 20;
  const tracks = JSON.parse(document.getElementById("catalog-data").textContent).map(function (r, i) {
    const t = { i: i, curation: CURATION[r[0]] ? r[0] : "neutral", title: r[1], creator: r[2], genre: r[3],
      license: r[4], licenseUrl: r[5], severity: r[6], quality: r[7], duration: r[8], size: r[9], page: r[10],
      audio: r[11], keywords: r[12], credit: r[13] };
    t.haystack = [t.title, t.creator, t.genre, t.license, t.keywords].join("\n").toLowerCase();
    return t;
  });
  const SORT_KEYS = [
    function (t) { return CURATION[t.curation][1]; }, function (t) { return t.title.toLowerCase(); },
    function (t) { return t.creator.toLowerCase(); }, function (t) { return t.genre.toLowerCase(); },
    function (t) { return t.license.toLowerCase(); }, function (t) { return t.severity; },
    function (t) { return t.quality; }, function (t) { return t.duration; }, function (t) { return t.size; },
    function (t) { return t.page.toLowerCase(); }, function (t) { return t.audio.toLowerCase(); }
  ];
  const body = document.getElementById("rows");
  const filter = document.getElementById("filter");
  const shown = document.getElementById("shown");
  const favorites = document.getElementById("favorites");
  const risks = document.getElementById("risks");
  let lang = "de";
  let order = tracks.slice();
  let view = order;
  let rowHeight = 40;
  let window_ = { first: -1, last: -1 };

  function fill(text, values) {
    return text.replace(/\{(\w+)\}/g, function (all, key) { return key in values ? String(values[key]) : all; });
  }

  function updateCounts() {
    const t = TEXTS[lang];
    const severity = [0, 0, 0];
    let favs = 0;
    tracks.forEach(function (x) { severity[x.severity] += 1; if (x.curation === "favorite") favs += 1; });
    shown.textContent = fill(t.shown, { shown: view.length, total: tracks.length });
    favorites.textContent = fill(t.favorites, { n: favs });
    risks.textContent = fill(t.risk_counts, { g: severity[0], y: severity[1], r: severity[2] });
  }

  function cell(tr, text, className) {
    const td = document.createElement("td");
    if (className) td.className = className;
    td.textContent = text;
    tr.appendChild(td);
    return td;
  }

  function numberCell(tr, value, text) {
    const td = cell(tr, value === null ? "" : text, "num");
    td.dataset.sort = value === null ? "" : String(value);
    return td;
  }

  function linkInto(td, url, text) {
    if (!/^https?:\/\//i.test(url)) { td.textContent = text; return; }
    const a = document.createElement("a");
    a.href = url;
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    a.textContent = text;
    td.appendChild(a);
  }

  function minutes(seconds) {
    const whole = Math.round(seconds);
    return Math.floor(whole / 60) + ":" + String(whole % 60).padStart(2, "0");
  }

  function row(x) {
    const t = TEXTS[lang];
    const tr = document.createElement("tr");
    tr.className = "track " + x.curation + " risk-row-" + x.severity;
    cell(tr, CURATION[x.curation][0], "curation").title = x.curation;
    [x.title, x.creator, x.genre].forEach(function (text) { cell(tr, text).title = text; });
    const licence = cell(tr, "");
    linkInto(licence, x.licenseUrl, x.license);
    licence.title = x.credit;
    const risk = cell(tr, "", "risk risk-" + x.severity);
    const dot = document.createElement("span");
    dot.className = "dot";
    risk.appendChild(dot);
    risk.appendChild(document.createTextNode(t["risk_" + x.severity]));
    risk.dataset.sort = String(x.severity);
    numberCell(tr, x.quality, x.quality === null ? "" : x.quality.toFixed(0));
    numberCell(tr, x.duration, x.duration === null ? "" : minutes(x.duration));
    numberCell(tr, x.size, x.size === null ? "" : x.size.toFixed(2));
    linkInto(cell(tr, ""), x.page, x.page ? t.page : "");
    if (x.audio) {
      const td = cell(tr, "");
      const audio = document.createElement("audio");
      audio.controls = true;
      audio.preload = "none";
      audio.src = x.audio;
      td.appendChild(audio);
    } else {
      cell(tr, t.no_file, "none");
    }
    return tr;
  }

  function spacer(height) {
    const tr = document.createElement("tr");
    tr.className = "spacer";
    const td = document.createElement("td");
    td.colSpan = 11;
    tr.appendChild(td);
    tr.style.height = height + "px";
    return tr;
  }

  // Only the rows near the visible part of the page exist; spacers stand in for the others,
  // so that catalogs of many thousands of tracks open and scroll at once.
  function render(force) {
    const top = body.getBoundingClientRect().top + window.scrollY;
    const first = Math.max(0, Math.min(view.length, Math.floor((window.scrollY - top) / rowHeight) - BUFFER));
    const last = Math.min(view.length, first + Math.ceil(window.innerHeight / rowHeight) + 2 * BUFFER);
    if (!force && first === window_.first && last === window_.last) return;
    window_ = { first: first, last: last };
    const rows = [spacer(first * rowHeight)];
    for (let k = first; k < last; k += 1) rows.push(row(view[k]));
    rows.push(spacer((view.length - last) * rowHeight));
    body.replaceChildren.apply(body, rows);
    const sample = body.querySelector("tr.track");
    if (sample && Math.abs(sample.getBoundingClientRect().height - rowHeight) > 0.5) {
      rowHeight = sample.getBoundingClientRect().height;
      render(true);
    }
  }

  let pending = false;
  function scheduleRender() {
    if (pending) return;
    pending = true;
    window.requestAnimationFrame(function () { pending = false; render(false); });
  }

  function setLanguage(code) {
    lang = code === "de" ? "de" : "en";
    const t = TEXTS[lang];
    document.documentElement.lang = lang;
    document.title = t.page_title;
    document.querySelectorAll("[data-i18n]").forEach(function (el) {
      const key = el.getAttribute("data-i18n");
      if (!(key in t)) return;
      el.textContent = t[key];
      if (el.closest("th")) el.title = t[key];
    });
    filter.placeholder = t.filter_hint;
    updateCounts();
    render(true);
  }

  function applyFilter() {
    const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    view = words.length === 0 ? order : order.filter(function (x) {
      return words.every(function (w) { return x.haystack.indexOf(w) !== -1; });
    });
    updateCounts();
    // A new list starts at its top; the old scroll position may lie past its end.
    if (window.scrollY > 0) window.scrollTo(0, 0);
    render(true);
  }

  function compare(a, b) {
    if (a === b) return 0;
    if (a === null) return -1;
    if (b === null) return 1;
    return a < b ? -1 : 1;
  }

  function sortBy(th) {
    const key = SORT_KEYS[th.cellIndex];
    const descending = th.getAttribute("aria-sort") === "ascending";
    document.querySelectorAll("thead th").forEach(function (other) { other.removeAttribute("aria-sort"); });
    th.setAttribute("aria-sort", descending ? "descending" : "ascending");
    const keyed = tracks.map(function (x) { return { x: x, key: key(x) }; });
    keyed.sort(function (a, b) {
      const c = compare(a.key, b.key);
      return c !== 0 ? (descending ? -c : c) : a.x.i - b.x.i;
    });
    order = keyed.map(function (k) { return k.x; });
    applyFilter();
  }

  document.querySelectorAll("thead th button").forEach(function (button) {
    button.addEventListener("click", function () { sortBy(button.closest("th")); });
  });
  filter.addEventListener("input", applyFilter);
  document.getElementById("language").addEventListener("click", function () {
    setLanguage(lang === "de" ? "en" : "de");
  });
  window.addEventListener("scroll", scheduleRender, { passive: true });
  window.addEventListener("resize", scheduleRender);

  const asked = /[?#&]lang=(de|en)/.exec(location.search + location.hash);
  const preferred = asked ? asked[1] : ((navigator.language || "en").toLowerCase().indexOf("de") === 0 ? "de" : "en");
  setLanguage(preferred);
})();
)JS";
}

}  // namespace sonvale::generator
