// What the page's scripts put on the window for each other, and what the
// shells and the vendored pieces put there; and the elements the scripts
// look up by id and use as what they are (a dialog, a button), which the
// checker's DOM types know only as HTMLElement.
declare var markdownit: any;
declare var DOMPurify: any;
interface Window {
  __FENNICK__: any;
  webkit: any;
  echarts: any;
  Terminal: any;
  FitAddon: any;
  Page: any;
  CardText: any;
  MapViews: any;
  RoundPerms: any;
  FirstRun: any;
  FirstScreen: any;
  Hold: any;
  PkChart: any;
  ReviewMd: any;
  Review: any;
}
interface HTMLElement {
  open?: boolean;
  disabled?: boolean;
  showModal?(): void;
  close?(returnValue?: string): void;
}
interface EventTarget {
  closest?(selectors: string): Element | null;
}
