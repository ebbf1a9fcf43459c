#pragma once
// The simdjson parsers of the feeds, kept between reloads: a parser's buffers stay sized for the
// last reply, and fresh memory for tens of megabytes costs more than reading them. A second
// reply read at the same time gets a parser of its own. `Parser` is a feed's own parser state,
// declared where the feed's header need not see simdjson.

#include "infrastructure/core/kept_instance.h"

template <typename Parser>
class ParserPool {
 public:
  using Lease = typename KeptInstance<Parser>::Lease;

  // The kept parser (or a new one) until the lease ends.
  Lease take() { return kept_.take(); }

 private:
  KeptInstance<Parser> kept_;
};
