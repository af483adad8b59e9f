#ifndef KELVO_QUIRA_QUIRA_HPP
#define KELVO_QUIRA_QUIRA_HPP

#include <kelvo/config.hpp>

// The whole parsing kernel.
#include <kelvo/quira/action.hpp>
#include <kelvo/quira/alternative.hpp>
#include <kelvo/quira/anychar_parser.hpp>
#include <kelvo/quira/basic_chset.hpp>
#include <kelvo/quira/chlit.hpp>
#include <kelvo/quira/chset.hpp>
#include <kelvo/quira/chset_p.hpp>
#include <kelvo/quira/grammar.hpp>
#include <kelvo/quira/int_parser.hpp>
#include <kelvo/quira/kleene_star.hpp>
#include <kelvo/quira/match.hpp>
#include <kelvo/quira/nil.hpp>
#include <kelvo/quira/optional.hpp>
#include <kelvo/quira/parser.hpp>
#include <kelvo/quira/positive.hpp>
#include <kelvo/quira/range.hpp>
#include <kelvo/quira/range_run.hpp>
#include <kelvo/quira/recursion_error.hpp>
#include <kelvo/quira/rule.hpp>
#include <kelvo/quira/scanner.hpp>
#include <kelvo/quira/sequence.hpp>
#include <kelvo/quira/shared_storage.hpp>
#include <kelvo/quira/strlit.hpp>
#include <kelvo/quira/uint_parser.hpp>

#endif
