/*
 * Folds the cut table, kanji mode and escape option into one shared table, which must be filled
 * before any step looks up a role.
 */
#include "filter/loop_step.hpp"

#include "filter/cut_tables.hpp"

namespace vok {

ByteRole byte_roles[257];

namespace {

// E1 to EC, EE and EF match; E0 and ED do not, since their second byte has a narrower range.
bool is_common_lead(KanjiMode mode, int v) {
    const Utf8Lead& lead = utf8_leads.lead[v];
    return mode == KanjiMode::utf8 && lead.length == common_lead.length &&
           lead.second_first == common_lead.second_first && lead.second_span == common_lead.second_span;
}

}  // namespace

void assign_byte_roles(const CutTable& table, KanjiMode mode, bool cut_escapes) {
    // EOF gets no other role, so a lead at the end of input finds no partner and is filtered
    // alone.
    byte_roles[0] = ROLE_END;
    for (int v = 0; v < 256; ++v) {
        ByteRole role = table.entry[v] != 0 ? ROLE_CUT : 0;
        if (v == CR) role |= ROLE_CR;
        if (v == LF) role |= ROLE_LF;
        if (begins_character(mode, v)) role |= ROLE_LEAD;
        if (is_common_lead(mode, v)) role |= ROLE_COMMON_LEAD;
        if (ends_pair(mode, v)) role |= ROLE_ENDS_PAIR;
        if (cut_escapes && v == ESC) role |= ROLE_BEGINS_SEQUENCE;
        byte_roles[v + 1] = role;
    }
}

}  // namespace vok
