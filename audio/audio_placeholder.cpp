// Keeps the audio library non-empty until its first module lands.
namespace zun::audio {
int library_anchor = 0;
}
