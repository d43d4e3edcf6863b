/*
 * Keeps the style sheet and document head of the report as one string constant and hands it out as
 * a view. The rules work through class names, so the markup added after this head has to use the
 * same ones: each .slide fills a screen, snaps into place on scrolling and carries the footer
 * label by itself through ::before. Staggered delays let the heading, the figure and the notes of
 * a slide rise one after another, and a reader who asks for reduced motion gets no animation. The
 * raw string ends at its PAGE delimiter, which therefore must not occur inside the page.
 */
#include "Brevane/reports/WrappedTemplate.hpp"

namespace brevane::WrappedTemplate {

namespace {

// A fixed light scheme that ignores the reader's dark mode, so shared screenshots look alike.
constexpr std::string_view kPage = R"PAGE(<!DOCTYPE html>
<html lang="en"><head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>lumora</title>
<style>
:root { --surface: #FFFFFF; --ink: #1B1D22; --secondary: #6F7580; --accent: #0A84FF; --chip: #F1F2F4; }
* { margin: 0; box-sizing: border-box; }
html { scroll-snap-type: y mandatory; }
body { background: var(--surface); color: var(--ink); font-family: -apple-system, BlinkMacSystemFont, "SF Pro Text", "Helvetica Neue", sans-serif; overflow-x: hidden; -webkit-font-smoothing: antialiased; }
.slide { min-height: 100vh; scroll-snap-align: start; display: flex; flex-direction: column; justify-content: center; padding: 8vh min(8vw, 64px); position: relative; max-width: 720px; margin: 0 auto; }
.slide::before { content: "iMessage Wrapped · by Lumora"; position: absolute; bottom: 3vh; left: 0; right: 0; text-align: center; color: var(--secondary); opacity: .7; font-size: 12px; line-height: 1; }
.eyebrow { font-size: 14px; color: var(--secondary); margin-bottom: 2.5vh; animation: rise .55s ease-out both; }
.eyebrow b { color: var(--ink); font-weight: 600; }
.mega { font-weight: 700; font-size: clamp(56px, 12vw, 120px); line-height: 1; letter-spacing: -.015em; font-variant-numeric: tabular-nums; animation: rise .55s .1s ease-out both; }
.small-mega { font-size: clamp(44px, 9vw, 92px); }
.accent { color: var(--accent); }
h2 { font-weight: 700; font-size: clamp(34px, 6vw, 56px); line-height: 1.05; letter-spacing: -.015em; margin-bottom: 4vh; animation: rise .55s .1s ease-out both; }
.big-sub { font-size: clamp(17px, 2.4vw, 22px); color: var(--ink); margin-top: 2vh; max-width: 32ch; animation: rise .55s .2s ease-out both; }
.big-sub b, .fact-t b { font-weight: 600; }
.secondary { color: var(--secondary); margin-top: 1.5vh; font-size: 15px; animation: rise .55s .28s ease-out both; }
.secondary b { color: var(--ink); font-weight: 600; }
.hint { position: absolute; bottom: 8vh; color: var(--secondary); font-size: 13px; animation: pulse 2s ease infinite; }
.bubbles { list-style: none; padding: 0; background: var(--chip); border-radius: 16px; overflow: hidden; animation: rise .55s .15s ease-out both; }
.bubble-row { display: flex; align-items: center; gap: 14px; padding: 13px 16px; }
.bubble-row + .bubble-row { border-top: 1px solid rgba(27, 29, 34, 0.06); }
.rank { font-size: 14px; font-weight: 600; color: var(--secondary); width: 1.5ch; font-variant-numeric: tabular-nums; }
.bubble { font-size: clamp(17px, 2.2vw, 20px); font-weight: 500; min-width: 0; overflow-wrap: anywhere; }
.first .bubble { font-weight: 700; color: var(--accent); }
.count { margin-left: auto; flex-shrink: 0; font-size: 15px; font-weight: 500; color: var(--secondary); font-variant-numeric: tabular-nums; }
.histogram { display: flex; align-items: flex-end; gap: 3px; height: 18vh; margin-top: 5vh; animation: rise .55s .25s ease-out both; }
.bar { flex: 1; background: rgba(10, 132, 255, 0.3); border-radius: 3px 3px 0 0; min-height: 3px; position: relative; transition: filter .15s; }
.bar:hover { filter: brightness(1.15); }
.bar.peak { background: var(--accent); }
.bar-label { position: absolute; top: -22px; left: 50%; transform: translateX(-50%); font-size: 11px; font-weight: 600; color: var(--accent); white-space: nowrap; font-variant-numeric: tabular-nums; }
.chart-caption { font-size: 13px; }
.laughs { list-style: none; padding: 0; display: flex; flex-direction: column; gap: 18px; animation: rise .55s .2s ease-out both; }
.laughs li { display: grid; grid-template-columns: 6.5ch 1fr 4ch; align-items: center; gap: 16px; }
.laugh-label { font-size: clamp(17px, 2.4vw, 22px); font-weight: 600; }
.laugh-bar { height: 12px; }
.laugh-bar span { display: block; height: 100%; background: rgba(10, 132, 255, 0.3); border-radius: 5px; }
.laughs li:first-child .laugh-bar span { background: var(--accent); }
.laugh-pct { font-size: 15px; font-weight: 600; color: var(--secondary); text-align: right; font-variant-numeric: tabular-nums; }
.fact { display: flex; flex-direction: column; gap: .5vh; margin-top: 4vh; animation: rise .55s .2s ease-out both; }
.fact-n { font-weight: 700; color: var(--ink); font-size: clamp(36px, 6vw, 64px); line-height: 1.05; letter-spacing: -.015em; font-variant-numeric: tabular-nums; }
.fact-t { font-size: clamp(16px, 2.2vw, 20px); max-width: 36ch; color: var(--ink); }
.card { background: var(--chip); border-radius: 24px; padding: 6vh min(6vw, 44px); animation: rise .6s ease-out both; }
.arch-title { font-weight: 700; color: var(--ink); font-size: clamp(36px, 6.5vw, 68px); line-height: 1.05; letter-spacing: -.015em; margin: 1.5vh 0 2.5vh; }
.arch-body { font-size: clamp(16px, 2.2vw, 20px); line-height: 1.5; max-width: 44ch; color: var(--ink); }
.card-foot { margin-top: 5vh; color: var(--secondary); font-size: 12px; }
@keyframes rise { from { opacity: 0; transform: translateY(14px); } to { opacity: 1; } }
@keyframes pulse { 0%,100% { opacity: .45 } 50% { opacity: 1 } }
@media (prefers-reduced-motion: reduce) { * { animation: none !important; } }
</style></head><body>
)PAGE";

} // namespace

// The view refers to static storage, so it stays valid for the whole run and nothing is copied.
// Body and html are still open at its end; the caller adds the slides and the closing tags. When
// changing colours, note that tints are written out and do not follow the variables: --accent
// #0A84FF is 10, 132, 255 and returns as rgba(10, 132, 255, 0.3) in .bar and .laugh-bar span, and
// --ink #1B1D22 is 27, 29, 34 in the line between rows. Order matters too, as the first item of
// .laughs gets the full accent colour.
std::string_view page() { return kPage; }

} // namespace brevane::WrappedTemplate
