#include "generator/exports/html_page_assets.h"

namespace sonvale::generator {

std::string_view html_page_style() {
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
table { border-collapse: collapse; width: 100%; font-size: 0.9rem; }
th { background: var(--head); position: sticky; top: 0; text-align: left; }
th button { all: unset; cursor: pointer; display: block; padding: 6px 8px; font-weight: 600; }
th button:focus-visible { outline: 2px solid #2b6cb0; }
th[aria-sort="ascending"] button::after { content: " \25b2"; }
th[aria-sort="descending"] button::after { content: " \25bc"; }
td { border-top: 1px solid var(--line); padding: 4px 8px; vertical-align: middle; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.curation { text-align: center; font-size: 1.05rem; }
tr.favorite td.curation { color: #b7791f; }
tr.reject { color: #8a939c; }
.risk { white-space: nowrap; }
.dot { display: inline-block; width: 0.8em; height: 0.8em; border-radius: 50%; margin-right: 0.4em; vertical-align: -0.05em; }
.risk-0 .dot { background: #2f9e44; }
.risk-1 .dot { background: #f0b400; }
.risk-2 .dot { background: #e03131; }
tr.risk-row-0 { background: #eef8ef; }
tr.risk-row-1 { background: #fff6d8; }
tr.risk-row-2 { background: #ffecef; }
audio { height: 2rem; max-width: 16rem; }
.none { color: #8a939c; }
tr[hidden] { display: none; }
)CSS";
}

std::string_view html_page_script() {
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
      col_license: "Lizenz", col_risk: "Lizenzampel", col_quality: "Qualität", col_duration: "Dauer",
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
      col_license: "License", col_risk: "License risk", col_quality: "Quality", col_duration: "Duration",
      col_size: "MB", col_page: "Source", col_audio: "Listen",
      risk_0: "Green - safe", risk_1: "Yellow - attribution", risk_2: "Red - review",
      page: "Page", no_file: "no file", no_license: "not given"
    }
  };
  const body = document.getElementById("rows");
  const rows = Array.from(body.rows);
  const haystack = rows.map(function (row) { return row.textContent.toLowerCase(); });
  const filter = document.getElementById("filter");
  const shown = document.getElementById("shown");
  const favorites = document.getElementById("favorites");
  const risks = document.getElementById("risks");
  let lang = "de";
  let visible = rows.length;

  function fill(text, values) {
    return text.replace(/\{(\w+)\}/g, function (all, key) { return key in values ? String(values[key]) : all; });
  }

  function count(selector) { return body.querySelectorAll(selector).length; }

  function updateCounts() {
    const t = TEXTS[lang];
    shown.textContent = fill(t.shown, { shown: visible, total: rows.length });
    favorites.textContent = fill(t.favorites, { n: count("tr.favorite") });
    risks.textContent = fill(t.risk_counts, { g: count("tr.risk-row-0"), y: count("tr.risk-row-1"), r: count("tr.risk-row-2") });
  }

  function setLanguage(code) {
    lang = code === "de" ? "de" : "en";
    const t = TEXTS[lang];
    document.documentElement.lang = lang;
    document.title = t.page_title;
    document.querySelectorAll("[data-i18n]").forEach(function (el) {
      const key = el.getAttribute("data-i18n");
      if (key in t) el.textContent = t[key];
    });
    filter.placeholder = t.filter_hint;
    updateCounts();
  }

  function applyFilter() {
    const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    visible = 0;
    rows.forEach(function (row, i) {
      const match = words.every(function (w) { return haystack[i].indexOf(w) !== -1; });
      row.hidden = !match;
      if (match) visible += 1;
    });
    updateCounts();
  }

  function sortKey(cell, numeric) {
    const raw = cell.hasAttribute("data-sort") ? cell.getAttribute("data-sort") : cell.textContent;
    if (!numeric) return raw.toLowerCase();
    const n = parseFloat(raw);
    return isNaN(n) ? -Infinity : n;
  }

  function sortBy(th) {
    const index = th.cellIndex;
    const numeric = th.getAttribute("data-type") === "num";
    const descending = th.getAttribute("aria-sort") === "ascending";
    document.querySelectorAll("thead th").forEach(function (other) { other.removeAttribute("aria-sort"); });
    th.setAttribute("aria-sort", descending ? "descending" : "ascending");
    const keyed = rows.map(function (row, i) { return { row: row, i: i, key: sortKey(row.cells[index], numeric) }; });
    keyed.sort(function (a, b) {
      let c = 0;
      if (a.key < b.key) c = -1; else if (a.key > b.key) c = 1;
      if (descending) c = -c;
      return c !== 0 ? c : a.i - b.i;
    });
    const fragment = document.createDocumentFragment();
    keyed.forEach(function (k) { fragment.appendChild(k.row); });
    body.appendChild(fragment);
  }

  document.querySelectorAll("thead th button").forEach(function (button) {
    button.addEventListener("click", function () { sortBy(button.closest("th")); });
  });
  filter.addEventListener("input", applyFilter);
  document.getElementById("language").addEventListener("click", function () {
    setLanguage(lang === "de" ? "en" : "de");
  });

  const asked = /[?#&]lang=(de|en)/.exec(location.search + location.hash);
  const preferred = asked ? asked[1] : ((navigator.language || "en").toLowerCase().indexOf("de") === 0 ? "de" : "en");
  setLanguage(preferred);
})();
)JS";
}

}  // namespace sonvale::generator
