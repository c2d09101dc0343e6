// What the end-to-end tests add to the pages they drive: axe-core's global,
// injected as a script tag, and the record of first paint and layout shifts.

declare const axe: typeof import('axe-core');

/** A layout-shift entry of the Performance API (not yet in the DOM library's types). */
interface LayoutShift extends PerformanceEntry {
  /** how much of the viewport moved */
  value: number;
  /** whether the writer's input just before caused it */
  hadRecentInput: boolean;
}

interface Window {
  /** when the dashboard's total was first painted, and every layout shift since the page began */
  __tl: { painted: number | null; shifts: { at: number; value: number }[] };
}
