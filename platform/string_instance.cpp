// The one copy of std::string's member functions (see string_instance.h).
#include "platform/string_instance.h"

template class std::basic_string<char>;
