#pragma once

#include <string>

// An attribute file of many settings, each a new DeviceUserID: an import of
// it runs for a good while, one setting after the other.
inline std::string longAttributeFile(int settings)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Morvane Version=\"1.0\">\n<export_elements>\n"
                       "<node name=\"Root\" type=\"category\" accessMode=\"3\" streamAble=\"false\" value=\"\">\n";
    for (int i = 0; i < settings; ++i)
        text += "<node name=\"DeviceUserID\" type=\"string\" accessMode=\"4\" streamAble=\"true\">name" +
                std::to_string(i) + "</node>\n";
    return text + "</node>\n</export_elements>\n</Morvane>\n";
}
