// The style and script of an HTML report, one of each for the whole file: the policy in the
// page admits exactly these by their digests. The script only reads the page (the sections'
// data-* attributes and each map's cells or readings array) and never builds markup from
// text, so no name can turn into script through it.
// Data rather than code: nearly all of this file is the two texts, kStyle and kScript, kept
// whole, which is why it runs past 400 lines.
#include <string>

#include "tools/report/draw/colour_scale.h"
#include "tools/report/draw/page_html.h"

namespace halfcell::report {
namespace {

// Much of what the switches do happens here: the section's class-view-on picks between .class-view
// and .scale-view, and hide-contours, hide-thresholds and hide-hatching act on parts of the map.
// Map coordinates are counted in cells, so a cell is 1 by 1, and vector-effect keeps lines equally
// wide on screen however far the map is zoomed. The words between @ signs are no CSS until
// HtmlStyle replaces them. The text goes into the page unescaped, so it must not hold a closing
// style tag, nor the )css" that ends the literal.
constexpr const char* kStyle = R"css(
body{font-family:sans-serif;margin:16px;color:#000;background:#fff;max-width:900px}
h2{font-size:1.3em;margin:0.4em 0;overflow-wrap:anywhere}
.facts p{margin:0.1em 0;font-size:0.9em;overflow-wrap:anywhere;white-space:pre-wrap}
ul.warnings{background:#fff2d9;border:1px solid #993300;padding:0.3em 0.3em 0.3em 1.6em;
  font-size:0.85em;overflow-wrap:anywhere}
.controls{margin:0.4em 0;font-size:0.9em}
.controls label{margin-right:0.8em;white-space:nowrap}
.mapbox{position:relative;display:flex;align-items:flex-start;flex-wrap:wrap}
.frame-svg{max-width:100%;height:auto;font-size:11px}
.frame-svg .frame{fill:none;stroke:#000;stroke-width:0.8}
.frame-svg .ticks line{stroke:#000;stroke-width:0.8}
.frame-svg .tx,.frame-svg .title-x,.frame-svg .title-y{text-anchor:middle}
.frame-svg .ty{text-anchor:end}
.frame-svg .start{fill:#000}
svg.map{touch-action:none;cursor:crosshair;outline:none}
svg.map:focus-visible{outline:2px solid #1a5fb4}
.cells rect[data-row]{width:1px;height:1px}
image.blocks{image-rendering:pixelated}
.line{stroke:#000;stroke-width:0.5;vector-effect:non-scaling-stroke}
.line.positive,.line.negative{stroke-width:1.6}
.line.positive{stroke-dasharray:5 3}
.label,.rings{pointer-events:none}
.label rect{fill:#fff;stroke:none}
.label text{fill:#000;stroke:none;text-anchor:middle;font-family:sans-serif}
.thresholds .label text{font-weight:bold}
.rings ellipse{fill:none;vector-effect:non-scaling-stroke}
.rings .casing ellipse{stroke:#fff;stroke-width:3.4}.rings .ring ellipse{stroke:#000;stroke-width:1.4}
.cursor{fill:none;stroke:#e01b24;stroke-width:2;vector-effect:non-scaling-stroke}
.mark{fill:none;stroke:#ff00ff;stroke-width:3;vector-effect:non-scaling-stroke}
.hide-contours .contours,.hide-thresholds .thresholds{display:none}
.hide-hatching rect.m{fill:#fff}
.survey:not(.class-view-on) .class-view,.survey.class-view-on .scale-view{display:none}
.survey:not(.class-view-on) .swatch{display:none}
.swatch{display:inline-block;width:0.7em;height:0.7em;margin-right:0.3em;border:1px solid #888}
.swatch.unlikely{background:@UNLIKELY@}.swatch.uncertain{background:@UNCERTAIN@}
.swatch.likely{background:@LIKELY@}
.tip{position:absolute;z-index:2;background:#fff;border:1px solid #000;padding:0.3em 0.5em;
  font-size:0.85em;pointer-events:none;white-space:nowrap;box-shadow:2px 2px 4px #0004}
.tip b{display:block}
.orientation{font-size:0.85em}
.interpretation p{margin:0.15em 0;font-size:0.9em;white-space:pre-wrap}
.interpretation h4{margin:0.6em 0 0.2em}
.interpretation .active{color:#c71f1f}.interpretation .passive{color:#1f4fc7}
.plots{display:flex;flex-wrap:wrap;gap:8px}
.tables{display:flex;flex-wrap:wrap;gap:24px;align-items:flex-start;font-size:0.85em}
table{border-collapse:collapse}
caption{text-align:left;font-weight:bold;padding-bottom:0.3em}
th{text-align:left;font-weight:normal;padding-right:1em}
td{text-align:right;padding:0 0.2em 0 0.8em;font-variant-numeric:tabular-nums}
.classes th{font-weight:bold}
td.scope{text-align:left;font-size:0.85em}
.classes small{display:block;font-weight:normal}
.worst tr:first-child th{text-align:right;font-weight:bold}
.worst tr[data-row]{cursor:pointer}
.worst tr[data-row]:hover,.worst tr.marked{background:#ffe0ff}
.overview-table td,.overview-table th{font-size:0.85em}
footer{font-size:0.8em;margin-top:1em;color:#333}
@media print{
  @page{size:A4;margin:10mm}
  body{margin:0;font-size:7.5pt;max-width:none}
  .controls,.tip,.interpretation{display:none!important}
  section{break-after:page}
  section:last-of-type{break-after:auto}
  .frame-svg{width:125mm;height:auto;max-height:125mm}
  .bars img{width:auto;height:95mm}
  .plots img{height:36mm;width:auto}
  .facts p{font-size:7pt}
  ul.warnings{font-size:6.5pt}
  .tables{gap:10mm;font-size:6.8pt}
  h2{font-size:11pt}
}
)css";

// Runs setup once for each survey section, with its state in local variables, so surveys zoom and
// switch independently. Readings come from the cells' data-value if there are exactly nx * ny cell
// elements; otherwise the base64 array is decoded, and cell i is the little-endian single at byte
// 4 * i, an index past the end counting as missing. Cells are numbered row * nx + column from the
// top left. tickText follows the rules of TickText in C++, so that ticks redrawn after a zoom read
// like the page's own, and the two must change together.
constexpr const char* kScript = R"js(
"use strict";
(function () {
  var NS = "http://www.w3.org/2000/svg";
  function round(v, d) { var f = Math.pow(10, d); return Math.round(v * f) / f; }
  function fixed(v, d) { var s = v.toFixed(d); return /^-0(\.0*)?$/.test(s) ? s.slice(1) : s; }
  // As the page's own ticks: whole numbers without decimals, then one or two where enough.
  function tickText(v) {
    if (Math.abs(v - Math.round(v)) < 1e-9) return fixed(Math.round(v), 0);
    if (Math.abs(v * 10 - Math.round(v * 10)) < 1e-9) return fixed(v, 1);
    if (Math.abs(v * 100 - Math.round(v * 100)) < 1e-9) return fixed(v, 2);
    return String(Number(v.toPrecision(6)));
  }
  function niceTicks(low, high, target) {
    if (!(high > low)) return [low];
    var raw = (high - low) / Math.max(target, 1);
    var power = Math.pow(10, Math.floor(Math.log10(raw)));
    var step = power, factors = [1, 2, 2.5, 5, 10];
    for (var i = 0; i < factors.length; i++) { step = factors[i] * power; if (step >= raw) break; }
    var ticks = [], slack = step * 1e-9;
    for (var k = Math.ceil((low - slack) / step); k * step <= high + slack; k += 1) {
      ticks.push(k * step === 0 ? 0 : k * step);
    }
    return ticks;
  }
  // A single's shortest decimal, as the grid file writes it.
  function singleText(f) {
    for (var p = 1; p <= 9; p++) {
      var n = parseFloat(f.toPrecision(p));
      if (Math.fround(n) === f) return String(n);
    }
    return String(f);
  }
  function el(name, attrs, text) {
    var e = document.createElementNS(NS, name);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function setup(sec) {
    var d = sec.dataset;
    var nx = +d.nx, ny = +d.ny, x0 = +d.x0, y0 = +d.y0, dx = +d.dx, dy = +d.dy;
    var positive = +d.positive, negative = +d.negative;
    var scale = d.scale.split(",").map(Number);
    var classWords = d.classWords.split("|");
    var units = d.units ? " " + d.units : "";
    var map = sec.querySelector("svg.map");
    if (!map || nx < 1 || ny < 1) return;
    var frame = sec.querySelector("svg.frame-svg");
    var box = sec.querySelector(".mapbox");
    var tip = sec.querySelector(".tip");
    var cursorRect = map.querySelector(".cursor"), markRect = map.querySelector(".mark");
    var rects = new Array(nx * ny), texts = null, values = null;
    var cellNodes = map.querySelectorAll(".cells rect[data-row]");
    if (cellNodes.length === nx * ny) {
      texts = new Array(nx * ny);
      cellNodes.forEach(function (r) {
        var i = (r.dataset.row - 1) * nx + (r.dataset.column - 1);
        rects[i] = r;
        texts[i] = r.dataset.value;
      });
    } else {
      var data = sec.querySelector(".readings");
      var bin = atob(data ? data.textContent.trim() : "");
      var bytes = new Uint8Array(bin.length);
      for (var b = 0; b < bin.length; b++) bytes[b] = bin.charCodeAt(b);
      // Read where pointed at: a large map's readings stay as the file's bytes.
      values = new DataView(bytes.buffer);
    }
    function reading(i) {
      if (texts) return texts[i] === "" ? null : texts[i];
      if (4 * i + 4 > values.byteLength) return null;
      var f = values.getFloat32(4 * i, true);
      return isNaN(f) ? null : singleText(f);
    }
    var doubt = d.doubt === "all" ? null : d.doubt.split(",").map(Number);
    // Cells that a doubtful field or row made, whatever their reading.
    var markedCells = {};
    if (d.marked) d.marked.split(",").forEach(function (k) { markedCells[k] = true; });
    // The class's index, or 3 for a doubtful reading of cell i, which no class takes.
    function classOf(v, i) {
      return markedCells[i] || !doubt || v > doubt[0] || v < doubt[1] ? 3 : colourClassOf(v);
    }
    function colourClassOf(v) { return v > positive ? 0 : v < negative ? 2 : 1; }
    function scaleEntry(v) {
      var t = (v - scale[0]) / (scale[1] - scale[0]);
      if (!(t > 0)) t = 0;
      if (t > 1) t = 1;
      return Math.round(t * 255);
    }

    var vb = { x: 0, y: 0, w: nx, h: ny };
    var left = +frame.dataset.left, top = +frame.dataset.top;
    var width = +frame.dataset.width, height = +frame.dataset.height;
    function drawTicks() {
      var g = frame.querySelector(".ticks");
      while (g.firstChild) g.removeChild(g.firstChild);
      var c0 = Math.max(0, Math.ceil(vb.x - 0.5)), c1 = Math.min(nx - 1, Math.floor(vb.x + vb.w - 0.5));
      var r0 = Math.max(0, Math.ceil(vb.y - 0.5)), r1 = Math.min(ny - 1, Math.floor(vb.y + vb.h - 0.5));
      var xs = niceTicks(x0 + c0 * dx, x0 + c1 * dx, Math.max(2, Math.floor(width / 70)));
      xs.forEach(function (x) {
        var px = left + ((x - x0) / dx + 0.5 - vb.x) / vb.w * width;
        g.appendChild(el("line", { x1: px, x2: px, y1: top + height, y2: top + height + 4 }));
        g.appendChild(el("text", { "class": "tx", x: px, y: top + height + 15 }, tickText(x)));
      });
      var ys = niceTicks(y0 + (ny - 1 - r1) * dy, y0 + (ny - 1 - r0) * dy,
                         Math.max(2, Math.floor(height / 50)));
      ys.forEach(function (y) {
        var py = top + ((ny - 1 - (y - y0) / dy) + 0.5 - vb.y) / vb.h * height;
        g.appendChild(el("line", { x1: left - 4, x2: left, y1: py, y2: py }));
        g.appendChild(el("text", { "class": "ty", x: left - 6, y: py + 4 }, tickText(y)));
      });
    }
    function apply() {
      map.setAttribute("viewBox", vb.x + " " + vb.y + " " + vb.w + " " + vb.h);
      drawTicks();
    }
    function zoomAt(px, py, factor) {
      var w = Math.min(nx, Math.max(Math.min(nx, 2), vb.w * factor));
      var h = w * ny / nx;
      vb.x = px - (px - vb.x) * (w / vb.w);
      vb.y = py - (py - vb.y) * (h / vb.h);
      vb.w = w;
      vb.h = h;
      clamp();
      apply();
    }
    function clamp() {
      vb.x = Math.min(Math.max(vb.x, 0), nx - vb.w);
      vb.y = Math.min(Math.max(vb.y, 0), ny - vb.h);
    }
    function toMap(clientX, clientY) {
      var p = map.createSVGPoint();
      p.x = clientX;
      p.y = clientY;
      return p.matrixTransform(map.getScreenCTM().inverse());
    }

    var shown = null;
    function show(column, row) {
      var i = row * nx + column, value = reading(i);
      var lines = [value === null ? "missing" : value + " mV",
                   "row " + (row + 1) + ", column " + (column + 1),
                   "x " + tickText(x0 + column * dx) + ", y " + tickText(y0 + (ny - 1 - row) * dy) + units];
      if (value !== null) lines.push(classWords[classOf(+value, i)]);
      while (tip.firstChild) tip.removeChild(tip.firstChild);
      lines.forEach(function (line, k) {
        var e = document.createElement(k === 0 ? "b" : "div");
        e.textContent = line;
        tip.appendChild(e);
      });
      var m = map.getScreenCTM(), b = box.getBoundingClientRect();
      var corner = map.createSVGPoint();
      corner.x = column + 1;
      corner.y = row + 1;
      corner = corner.matrixTransform(m);
      tip.hidden = false;
      var x = corner.x - b.left + 8, y = corner.y - b.top + 8;
      if (x + tip.offsetWidth > b.width) x = Math.max(0, x - tip.offsetWidth - 24);
      tip.style.left = x + "px";
      tip.style.top = y + "px";
      shown = { column: column, row: row };
    }
    function hide() { tip.hidden = true; shown = null; }
    function cellAt(clientX, clientY) {
      var p = toMap(clientX, clientY);
      var c = Math.floor(p.x), r = Math.floor(p.y);
      return c >= 0 && c < nx && r >= 0 && r < ny ? { column: c, row: r } : null;
    }

    var pointers = {}, drag = null, pinch = null;
    map.addEventListener("pointerdown", function (e) {
      pointers[e.pointerId] = { x: e.clientX, y: e.clientY };
      var ids = Object.keys(pointers);
      if (ids.length === 2) {
        var a = pointers[ids[0]], b = pointers[ids[1]];
        pinch = Math.hypot(a.x - b.x, a.y - b.y);
        drag = null;
      } else {
        drag = { x: e.clientX, y: e.clientY, moved: false };
      }
      if (map.setPointerCapture) map.setPointerCapture(e.pointerId);
      var cell = cellAt(e.clientX, e.clientY);
      // The keyboard goes on from the cell pointed at, which the focus that follows shows.
      if (cell) cursor = cell;
      if (cell && e.pointerType !== "mouse") show(cell.column, cell.row);
    });
    map.addEventListener("pointermove", function (e) {
      if (pointers[e.pointerId]) pointers[e.pointerId] = { x: e.clientX, y: e.clientY };
      var ids = Object.keys(pointers);
      if (pinch !== null && ids.length === 2) {
        var a = pointers[ids[0]], b = pointers[ids[1]];
        var distance = Math.hypot(a.x - b.x, a.y - b.y);
        if (distance > 0) {
          var mid = toMap((a.x + b.x) / 2, (a.y + b.y) / 2);
          zoomAt(mid.x, mid.y, pinch / distance);
          pinch = distance;
        }
        return;
      }
      if (drag && (drag.moved || Math.hypot(e.clientX - drag.x, e.clientY - drag.y) > 4)) {
        var r = map.getBoundingClientRect();
        vb.x -= (e.clientX - drag.x) * vb.w / r.width;
        vb.y -= (e.clientY - drag.y) * vb.h / r.height;
        drag = { x: e.clientX, y: e.clientY, moved: true };
        clamp();
        apply();
        hide();
        return;
      }
      var cell = cellAt(e.clientX, e.clientY);
      if (cell) show(cell.column, cell.row); else hide();
    });
    function up(e) {
      delete pointers[e.pointerId];
      if (Object.keys(pointers).length < 2) pinch = null;
      drag = null;
    }
    map.addEventListener("pointerup", up);
    map.addEventListener("pointercancel", up);
    map.addEventListener("pointerleave", function (e) {
      if (e.pointerType === "mouse" && !drag) hide();
    });
    map.addEventListener("wheel", function (e) {
      e.preventDefault();
      var p = toMap(e.clientX, e.clientY);
      zoomAt(p.x, p.y, Math.exp(e.deltaY * 0.0015));
    }, { passive: false });
    sec.querySelector(".reset").addEventListener("click", function () {
      vb = { x: 0, y: 0, w: nx, h: ny };
      apply();
    });

    var cursor = { column: 0, row: 0 };
    function placeCursor() {
      cursorRect.setAttribute("x", cursor.column);
      cursorRect.setAttribute("y", cursor.row);
      cursorRect.setAttribute("visibility", "visible");
      // The cursor stays in view: a zoomed map follows it.
      if (cursor.column < vb.x || cursor.column + 1 > vb.x + vb.w ||
          cursor.row < vb.y || cursor.row + 1 > vb.y + vb.h) {
        vb.x = cursor.column + 0.5 - vb.w / 2;
        vb.y = cursor.row + 0.5 - vb.h / 2;
        clamp();
        apply();
      }
      show(cursor.column, cursor.row);
    }
    map.addEventListener("focus", placeCursor);
    map.addEventListener("blur", function () {
      cursorRect.setAttribute("visibility", "hidden");
      hide();
    });
    map.addEventListener("keydown", function (e) {
      var moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      var move = moves[e.key];
      if (e.key === "Escape") { hide(); return; }
      if (!move) return;
      e.preventDefault();
      cursor.column = Math.min(nx - 1, Math.max(0, cursor.column + move[0]));
      cursor.row = Math.min(ny - 1, Math.max(0, cursor.row + move[1]));
      placeCursor();
    });

    function setSwitch(name, on) {
      if (name === "classes") {
        sec.classList.toggle("class-view-on", on);
        if (texts) {
          for (var i = 0; i < rects.length; i++) {
            if (texts[i] === "") continue;
            var v = +texts[i];
            // As the PDF page's class view colours a cell: c3, grey, for one in no class.
            rects[i].setAttribute("class", on ? "c" + classOf(v, i) : "k" + scaleEntry(v));
          }
        }
      } else {
        sec.classList.toggle("hide-" + name, !on);
      }
    }
    sec.querySelectorAll("input[data-switch]").forEach(function (input) {
      var name = input.dataset.switch;
      input.checked = name === "classes" ? sec.classList.contains("class-view-on") : true;
      input.addEventListener("change", function () { setSwitch(name, input.checked); });
    });
    sec.querySelector(".controls").hidden = false;

    var marked = null;
    function mark(row) {
      var column = row.dataset.column - 1, r = row.dataset.row - 1;
      if (marked) marked.classList.remove("marked");
      sec.querySelectorAll(".worst tr.marked").forEach(function (t) { t.classList.remove("marked"); });
      row.classList.add("marked");
      markRect.setAttribute("x", column);
      markRect.setAttribute("y", r);
      markRect.setAttribute("visibility", "visible");
      marked = rects[r * nx + column] || null;
      if (marked) marked.classList.add("marked");
      if (column < vb.x || column + 1 > vb.x + vb.w || r < vb.y || r + 1 > vb.y + vb.h) {
        vb = { x: 0, y: 0, w: nx, h: ny };
        apply();
      }
      cursor = { column: column, row: r };
      show(column, r);
    }
    sec.querySelectorAll(".worst tr[data-row]").forEach(function (row) {
      row.addEventListener("click", function () { mark(row); });
      row.addEventListener("keydown", function (e) {
        if (e.key === "Enter" || e.key === " ") { e.preventDefault(); mark(row); }
      });
    });
  }
  document.querySelectorAll("section.survey").forEach(setup);
})();
)js";

// Works on its own copy of the text and replaces each occurrence of `from`. `from` must not be
// empty and `to` must not contain it, or the loop would never end; the colours put in here, such
// as "#c81000", hold no @ and so meet that.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on from the place where the replacement was put in, not from behind it.
  // Replacing "-" by "+" in "a-b-c" finds position 1 and gives "a+b-c", finds 3 from there and
  // gives "a+b+c", then finds nothing and stops.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// The colours of the cells: the scale's table as k0 to k255, the classes as c0 to c2 (in the
// order of kClasses) and c3 for no class, then the rest of the style.
const std::string& HtmlStyle() {
  // Built at the first call and kept, so each call returns the same object for as long as the
  // program runs. HtmlReport relies on that: it holds a reference, takes the string's digest and
  // later writes the same string into the page. The language guards the initialisation of such a
  // static, so calls from several threads still build it only once.
  static const std::string style = [] {
    // This newline belongs to the string and therefore to its digest, so it cannot be moved out
    // into the page's head alone.
    std::string s = "\n";
    // The script names a cell's rule by Math.round(t * 255), where t is the reading's place
    // between the two ends of the scale, held within 0 and 1. That can give each number from 0 to
    // 255, and a cell without a rule would fall back to SVG's black fill. On a scale from -400 to
    // 0, a reading of -300 has t = 0.25; 63.75 rounds to 64, and the cell takes k64.
    for (int i = 0; i < 256; ++i) {
      // The rules run from fraction 0 at k0 to fraction 1 at k255, with k51 at 0.2. The divisor
      // has to be a floating-point number: with an integer 255, each rule before the last would
      // get fraction 0.
      s += ".k" + std::to_string(i) + "{fill:" + HtmlColour(ColourScale::AtFraction(i / 255.0)) +
           "}";
      // Breaks the rules into 32 lines of eight, the last break coming after k255; the browser
      // does not need it.
      if (i % 8 == 7) s += '\n';
    }
    // The number of a rule is the index that the script's colourClassOf returns: 0 above the
    // positive threshold, 2 below the negative one and 1 for the rest, both thresholds included.
    // With thresholds of -200 and -350, a reading of -199 is c0, -200 and -350 are c1, and -351 is
    // c2. A new order of kClasses therefore needs the same change in the script, while the class
    // words in SectionStart follow kClasses by themselves.
    for (std::size_t i = 0; i < kClasses.size(); ++i) {
      s += ".c" + std::to_string(i) + "{fill:" + HtmlColour(ClassColour(kClasses[i])) + "}";
    }
    // When the switch turns class colours on, a cell gets c3 if its reading lies outside the doubt
    // bounds, if its index is among the marked ones or if the whole survey is doubtful. Turned
    // off, the same cell gets a k rule like its neighbours, since that is chosen from the reading
    // alone. Missing cells keep their class either way, because the script passes over an empty
    // data-value.
    s += ".c3{fill:" + HtmlColour(kNoClassColour) + "}";
    // The three marks can be replaced in any order: "@LIKELY@" does not occur within "@UNLIKELY@",
    // as the @ in front tells them apart. The swatches thus take the same colours as c0 to c2 and
    // cannot drift from the map. The fixed part also holds the print rules, which leave out the
    // controls, the tooltip and the interpretation and start each section on a new sheet, with no
    // break after the last.
    return s +
           Replaced(Replaced(Replaced(kStyle, "@UNLIKELY@",
                                      HtmlColour(ClassColour(CorrosionClass::kUnlikely))),
                             "@UNCERTAIN@", HtmlColour(ClassColour(CorrosionClass::kUncertain))),
                    "@LIKELY@", HtmlColour(ClassColour(CorrosionClass::kLikely)));
  }();
  return style;
}

// Hands out kScript as one shared string. In it, the visible part of the map is the viewBox vb,
// counted in cells, which apply writes out together with fresh ticks. zoomAt keeps the point it is
// given in place, holds the width between 2 cells (or nx, if less) and nx, and derives the height
// from it, so the proportions stay. On a map of 40 by 20 cells, a factor of 0.5 at (10, 10) gives
// 20 by 10 cells starting at (5, 5). Code that shifts the view has to call clamp before apply, or
// it could leave the grid.
const std::string& HtmlScript() {
  // The literal's first character is the newline after the opening bracket, and the digest covers
  // it too. As for the gestures inside: a press turns into a pan only after more than 4 pixels, so
  // an unsteady tap still shows its cell. Two pointers make a pinch, whose factor is the old
  // distance over the new: spreading from 100 to 200 pixels gives 0.5 and halves the visible
  // width. Lifting a pointer ends the pan, and a pinch ends once fewer than two are left.
  static const std::string script = kScript;
  // The keyboard, the pointer and the table of worst readings share one cursor in the script: a
  // press or a marked row moves it, and the arrow keys go on from there, held within the grid. If
  // the cell is out of view, the keyboard recentres the map at its present zoom, so column 30 in a
  // view 10 cells wide puts the left edge at 25.5 before clamping, whereas marking a row goes back
  // to the whole map.
  return script;
}

}  // namespace halfcell::report
