#!/bin/sh
# Doxygen input filter for the public headers, which document themselves in plain // comments:
# a comment on lines of its own becomes a Doxygen comment for what follows it, one after code
# on the same line documents that code; "<" in a comment is shown as written rather than
# taken for an HTML tag. Explicit instantiation declarations, which say nothing to a reader of
# the reference, are left out.
#
# The reference shows the user's API: the headers under detail/ and impl/ (but the UTF-8 facet,
# a class users construct) and every detail namespace are hidden, so that an archive's page
# lists the operators and members a user calls and not the machinery behind them.
case "$1" in
    */utf8_codecvt_facet.hpp) hide_file=0 hide_namespaces=0 ;;
    */detail/* | */impl/*) hide_file=1 hide_namespaces=0 ;;
    *) hide_file=0 hide_namespaces=1 ;;
esac
awk -v hide_file="$hide_file" -v hide_namespaces="$hide_namespaces" '
    BEGIN { if (hide_file) print "/// \\cond DETAIL" }
    hide_namespaces && /^namespace ([a-z_]+::)*detail \{/ { print "/// \\cond DETAIL"; print; next }
    hide_namespaces && /^}  \/\/ namespace ([a-z_]+::)*detail$/ { print; print "/// \\endcond"; next }
    { print }
    END { if (hide_file) print "/// \\endcond" }
' "$1" |
sed -e '/^extern template class[^;]*$/,/;/d' \
    -e '/^extern template class.*;/d' \
    -e '/^[[:space:]]*\/\/ /s|<|\\<|g' \
    -e 's|^\([[:space:]]*\)// |\1/// |' \
    -e 's|^\([[:space:]]*\)//$|\1///|' \
    -e 's|^\([^/"]*[;,{][[:space:]]*\)// |\1///< |'
