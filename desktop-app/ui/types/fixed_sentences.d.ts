// Written by qm_fixed_sentences (ctest desktop_page_fixed_sentences_written): the
// keys of the page's table of the program's fixed sentences.
declare var FIXED_SENTENCES: {
  readonly index_damaged: string;
  readonly index_being_rebuilt: string;
  readonly areas_workspace_own_window: string;
  readonly answer_card_answered_elsewhere: string;
  readonly answer_card_vault_moved: string;
  readonly answer_card_not_raised_here: string;
};
