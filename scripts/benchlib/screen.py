"""What the X screen shows, read back from the X server: the moment a window's
pixels stop being one flat colour is the moment its first picture reached the
screen (a blank or background-only surface is one colour)."""
import ctypes
import ctypes.util
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_DestroyImage = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)


class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p), ("destroy_image", _DestroyImage)]


_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_WindowAttributes)]

IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = (1 << 64) - 1


# A window may go between listing and reading it; Xlib's default handler would end the process.
_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ErrorHandler(lambda display, event: 0)
_x11.XSetErrorHandler.argtypes = [_ErrorHandler]
_x11.XSetErrorHandler.restype = ctypes.c_void_p


class Screen:
    def __init__(self):
        _x11.XSetErrorHandler(_ignore_errors)
        self.display = _x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("no X display")
        self.root = _x11.XDefaultRootWindow(self.display)

    def main_window(self, min_width=1000):
        """Geometry (x, y, width, height) of the one large viewable top-level window, or None."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not _x11.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(children), ctypes.byref(count)):
            return None
        found = None
        try:
            for i in range(count.value):
                attributes = _WindowAttributes()
                if not _x11.XGetWindowAttributes(self.display, children[i], ctypes.byref(attributes)):
                    continue
                if attributes.map_state == IS_VIEWABLE and attributes.width >= min_width:
                    found = (attributes.x, attributes.y, attributes.width, attributes.height)
        finally:
            if children:
                _x11.XFree(children)
        return found

    def is_flat(self, geometry):
        """Whether every pixel of the area has one colour."""
        x, y, width, height = geometry
        image_pointer = _x11.XGetImage(self.display, self.root, x, y, width, height, ALL_PLANES, Z_PIXMAP)
        if not image_pointer:
            return True
        image = _Image.from_address(image_pointer)
        try:
            pixel = image.bits_per_pixel // 8
            row = ctypes.string_at(image.data, image.bytes_per_line * image.height)
            first = row[:pixel]
            used = width * pixel
            if image.bytes_per_line == used:
                return row == first * (len(row) // pixel)
            return all(row[r * image.bytes_per_line:r * image.bytes_per_line + used] == first * width
                       for r in range(image.height))
        finally:
            image.destroy_image(image_pointer)

    def first_picture(self, started_at, proc, deadline_s=30, poll_s=0.005):
        """Seconds from `started_at` until the main window shows more than one colour."""
        end = time.monotonic() + deadline_s
        while time.monotonic() < end and proc.poll() is None:
            geometry = self.main_window()
            if geometry is not None and not self.is_flat(geometry):
                return time.monotonic() - started_at
            time.sleep(poll_s)
        raise SystemExit("the window never showed a picture")
