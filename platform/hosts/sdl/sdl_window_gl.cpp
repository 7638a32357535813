/*
 * Makes, binds and deletes core-profile OpenGL contexts on SDL windows, through the function table
 * a window carries as `gl`.
 */
#include "platform/hosts/sdl/sdl_window_gl.h"

#include <SDL.h>

namespace {

void* CreateContext(SDL_Window* window, int major, int minor)
{
    // These apply only to contexts made afterwards, so they come first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    return SDL_GL_CreateContext(window);   // current once made
}

bool Usable()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

void SetSwapInterval(int interval)
{
    SDL_GL_SetSwapInterval(interval);
}

bool MakeCurrent(SDL_Window* window, void* context)
{
    // A context already current counts as success, whichever window is passed.
    return SDL_GL_GetCurrentContext() == context || SDL_GL_MakeCurrent(window, context) == 0;
}

void DeleteContext(SDL_Window* window, void* context)
{
    // Unbound first, so that no deleted context stays current.
    if (SDL_GL_GetCurrentContext() == context) {
        SDL_GL_MakeCurrent(window, nullptr);
    }
    SDL_GL_DeleteContext(context);
}

}  // namespace

const WindowGl SdlWindowGl = {CreateContext, SDL_GetError, Usable, SetSwapInterval, SDL_GL_SwapWindow, MakeCurrent,
                              DeleteContext};
