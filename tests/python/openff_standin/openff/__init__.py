"""Stand-in for the OpenFF packages, used by zorq's tests when the real
OpenFF toolkit is not installed. It implements only the attributes and calls
that zorq's OpenFF bridge makes; it is not OpenFF."""
