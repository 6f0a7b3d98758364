# Gives the program FILE the library search path "$ORIGIN" alone.
file(RPATH_SET FILE ${FILE} NEW_RPATH "$ORIGIN")
