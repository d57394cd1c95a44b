// What the page's scripts put on the window for each other, and what the
// shells and the vendored pieces put there; and the elements the scripts
// look up by id and use as what they are (a dialog, a button), which the
// checker's DOM types know only as HTMLElement.
declare var markdownit: any;
// A call of one of the page's commands (types/replies.d.ts has them): the
// name is one of the table's, the arguments its record's keys as their
// types (the object may be left out when every key may), and the answer
// its reply's record.
type CommandName = keyof Commands;
type ArgumentsOf<K extends CommandName> = Commands[K]["args"];
type ReplyOf<K extends CommandName> = Commands[K]["reply"];
interface Invoke {
  <K extends CommandName>(name: K, ...args: {} extends ArgumentsOf<K> ? [ArgumentsOf<K>?] : [ArgumentsOf<K>]): Promise<ReplyOf<K>>;
}
// What shell.js puts on the window for the screens: its calls typed, the
// rest of its members as they are.
interface PageApi {
  invoke: Invoke;
  call: Invoke;
  pressCall: Invoke;
  [member: string]: any;
}
// What firstscreen.js puts on the window: the folder's state typed with
// the states a vault can be in, the rest of its members as they are.
interface FirstScreenApi {
  stateOf(facts: FirstRunFacts): VaultState;
  isProblem(facts: FirstRunFacts): boolean;
  [member: string]: any;
}
declare var DOMPurify: any;
interface Window {
  __FENNICK__: any;
  webkit: any;
  echarts: any;
  Terminal: any;
  FitAddon: any;
  Page: PageApi;
  CardText: any;
  MapViews: any;
  RoundPerms: any;
  FirstRun: any;
  FirstScreen: FirstScreenApi;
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
