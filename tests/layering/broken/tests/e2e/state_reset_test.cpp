// The reset test of the small tree: it runs BrokenReset over TestedWord and
// the list BROKEN_LIST, and names CommentOnlyWord here only.
/* UnexpandedWord: BROKEN_UNEXPANDED(LIST_WORD) */
#include "gfx/unlisted.h"

void Words() {
  const char* note = "StringOnlyWord, WORD(StringOnlyWord) // not a comment";
  BROKEN_LIST(LIST_WORD)
  WORD(TestedWord);
}
