#pragma once

// Makes FindResource miss one resource until ShowAllResources: a resource the
// build always embeds cannot be made to go missing otherwise. The test
// program's link wraps FindResource (tests/render/CMakeLists.txt).
void HideResourceForTesting(const char* name, const char* type);
void ShowAllResources();
