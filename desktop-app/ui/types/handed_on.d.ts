// The keys of the daemon's own objects that a desktop reply keeps beside
// its fields as they came (its record lists them as "*"), and that the
// page's scripts read. A key of such a reply read here and not listed, nor
// one of its record's own, still fails.
interface AreasScreenAnswer {
  getting_ready?: any;
  run_here?: any;
  sets?: any;
  setting_up?: any;
  still_tabs?: any;
  sub?: any;
  title?: any;
}
interface AreaCardReply {
  list?: any;
  note?: any;
  question?: any;
  slug?: any;
  tap_only?: any;
}
// The favour ask answers the daemon's refusal as it came, in the shape of
// its reply with the refusal's own words beside it.
interface FavourAskReply {
  error?: string;
}
// The history as its window keeps it (tw_history hands on the text it
// keeps): asked with the version the page holds, it also names its
// version, and says only that nothing changed when the page holds it.
interface HistoryReply {
  unchanged?: boolean;
  version?: string;
}
// The inbox as its window keeps it (inbox hands on the text it keeps): the
// cards that changed, the runs that rebuild the list from the one the page
// holds (each [from, count]; a from below 0 takes the next cards sent), and
// the list's version; the page hands the other keys on as they are.
interface InboxList {
  cards?: Array<InboxCard>;
  runs?: Array<[number, number]> | null;
  version?: string;
}
