#!/bin/sh
# Doxygen input filter for the public headers, which document themselves in plain // comments:
# a comment on lines of its own becomes a Doxygen comment for what follows it, one after code
# on the same line documents that code; "<" in a comment is shown as written rather than
# taken for an HTML tag. Explicit instantiation declarations, which say nothing to a reader of
# the reference, are left out.
exec sed -e '/^extern template class[^;]*$/,/;/d' \
         -e '/^extern template class.*;/d' \
         -e '/^[[:space:]]*\/\/ /s|<|\\<|g' \
         -e 's|^\([[:space:]]*\)// |\1/// |' \
         -e 's|^\([[:space:]]*\)//$|\1///|' \
         -e 's|^\([^/"]*[;,{][[:space:]]*\)// |\1///< |' "$1"
