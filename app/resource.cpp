/*
 * Looks up the program's strings by id in a switch.
 */
#include "app/resource.h"

std::string LoadAppString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX: return "Zentrik pelorin(&A)...";
    case IDS_SELECT_FOLDER: return "Please select a folder,";
    default: return {};
    }
}
