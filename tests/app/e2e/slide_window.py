#!/usr/bin/python3
"""A window that looks like a shared slide, for the application's end-to-end test.

    slide_window.py TITLE LINE...

Shows the lines in large black type on white; the window class is "OrvantaSlide".
Prints "shown" once the window is mapped, and exits when its standard input closes.
"""
import sys
import threading
import tkinter


def main():
    title, lines = sys.argv[1], sys.argv[2:]
    root = tkinter.Tk(className="OrvantaSlide")
    root.title(title)
    root.geometry("900x600+40+40")
    root.configure(background="white")
    for index, line in enumerate(lines):
        size = 44 if index == 0 else 30
        tkinter.Label(root, text=line, font=("DejaVu Sans", size, "bold" if index == 0 else ""),
                      background="white", foreground="black").pack(anchor="w", padx=40, pady=14)

    def announce():
        print("shown", flush=True)

    root.after(500, announce)

    def wait_for_end():
        sys.stdin.read()
        root.after(0, root.destroy)

    threading.Thread(target=wait_for_end, daemon=True).start()
    root.mainloop()


if __name__ == "__main__":
    main()
