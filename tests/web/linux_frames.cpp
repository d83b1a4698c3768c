// Drives the Linux velk through a list of steps with real X input and writes its frames, so the web
// tests can hold the browser's frames after the same steps against them. One step a line:
//
//   key <keysym> <times>            press and release a key
//   menu <entry> <count> [<sub> <subcount>]
//                                   right click at (300, 300), click entry <entry> of the <count> in
//                                   the main menu, or hover it and click <sub> of its submenu
//   drag <col> <row> <steps>        left button down there, then one motion a step to the right
//   window <width> <height>         resizes the window, then waits for a frame drawn at that size
//   file <name> <source>            puts a copy of <source> in velk's directory as <name>
//   frame <out.ppm> [<mask.pgm> <yaw> <x> <z> <eye x y z> <look-at x y z>]
//                                   once the window has stopped changing, writes it; with a mask,
//                                   also the car's pixels: those whose line of sight passes near a
//                                   car turned <yaw> degrees at (x, 0, z), seen by that camera, and
//                                   that keep their colour when the ground and the walls get other
//                                   bitmaps (so the grass and walls around the car are not in it)
//
// The session starts with the committed bitmaps; its directory is written to SESSION-FILE, if given.
// Exit status 0 once every step is done.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scene_view.h"
#include "velk_session.h"

namespace {

void writePpm(const Picture& p, const std::string& path) {
    if (!writePicture(p, path))
        throw std::runtime_error("cannot write " + path);
}

void writeCarMask(const Camera& camera, const CarPose& car, const Picture& frame, const Picture& repainted,
                  const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << frame.width << " " << frame.height << "\n255\n";
    for (int row = 0; row < frame.height; row++)
        for (int col = 0; col < frame.width; col++) {
            const Rgb a = frame.at(col, row), b = repainted.at(col, row);
            const bool car_pixel = a.r == b.r && a.g == b.g && a.b == b.b &&
                                   car.near(camera.eye, camera.ray(col, row, frame.width, frame.height));
            out.put(static_cast<char>(car_pixel ? 255 : 0));
        }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void putFile(VelkSession& velk, const std::string& name, const std::string& source) {
    std::filesystem::copy_file(source, velk.path(name + ".new"), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(velk.path(name + ".new"), velk.path(name));
}

// The picture once it has held still for half a second: freeglut takes every queued event in
// turn, and a frame takes a few milliseconds, so by then the last input has been drawn.
Picture settled(VelkSession& velk) {
    Picture last = velk.grab();
    auto since = std::chrono::steady_clock::now();
    const auto give_up = since + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(500)) {
        if (std::chrono::steady_clock::now() > give_up)
            throw std::runtime_error("the window never stopped changing");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Picture now = velk.grab();
        if (!samePicture(now, last)) {
            last = std::move(now);
            since = std::chrono::steady_clock::now();
        }
    }
    return last;
}

// The window resized, and a frame drawn at its new size: the resize brings one, but Mesa takes up
// a window's new size only at the swap after it, so that frame may still be the old size's, and a
// redraw ("x" only redraws) brings the right one.
void resizeWindow(VelkSession& velk, int width, int height) {
    velk.resize(width, height);
    Picture before = settled(velk);
    for (int redraws = 0; redraws < 10; redraws++) {
        velk.key("x");
        Picture now = settled(velk);
        if (samePicture(now, before) && now.width == width && now.height == height)
            return;
        before = std::move(now);
    }
    throw std::runtime_error("the window never settled at its new size");
}

void chooseFromMenu(VelkSession& velk, int entry, int count, int sub, int subCount) {
    velk.moveTo(300, 300);
    velk.button(3, true);
    velk.button(3, false);
    std::vector<Rect> menus;
    if (!velk.waitForMenus(1, &menus))
        throw std::runtime_error("the right button opened no menu");
    const Rect main = menus[0];
    const auto centre = [](const Rect& menu, int index, int n) {
        return std::pair<int, int>{menu.x + menu.width / 2, menu.y + menu.height * (2 * index + 1) / (2 * n)};
    };
    Rect target = main;
    int index = entry, n = count;
    if (sub >= 0) {
        const auto [x, y] = centre(main, entry, count);
        velk.moveToRoot(x, y);
        if (!velk.waitForMenus(2, &menus))
            throw std::runtime_error("the submenu did not open");
        target = menus[1];
        index = sub;
        n = subCount;
    }
    // A click, not a release of the right button: GLUT keeps the menu open when the right button
    // comes up over it.
    const auto [x, y] = centre(target, index, n);
    velk.moveToRoot(x, y);
    velk.button(1, true);
    velk.button(1, false);
}

void run(std::istream& steps, const char* sessionFile) {
    SessionSetup setup;
    setup.committedBitmaps = true;
    VelkSession velk(setup);
    // Whoever stops us before the end removes the session's directory.
    if (sessionFile)
        std::ofstream(sessionFile) << velk.path("") << "\n";
    // The window shows black until the first frame is drawn, which the first use of the software
    // rasteriser may take a while to do; black would pass for a settled picture.
    Picture black = velk.grab();
    for (Rgb& c : black.pixels)
        c = {0, 0, 0};
    if (!velk.waitForChange(black))
        throw std::runtime_error("velk drew no first frame");
    std::string line;
    while (std::getline(steps, line)) {
        std::istringstream in(line);
        std::string what;
        if (!(in >> what))
            continue;
        if (what == "key") {
            std::string name;
            int times = 1;
            in >> name >> times;
            velk.key(name.c_str(), false, times);
        } else if (what == "menu") {
            int entry = 0, count = 0, sub = -1, subCount = 0;
            in >> entry >> count;
            in >> sub >> subCount;
            chooseFromMenu(velk, entry, count, in ? sub : -1, subCount);
        } else if (what == "drag") {
            int col = 0, row = 0, steps = 0;
            in >> col >> row >> steps;
            velk.moveTo(col, row);
            velk.button(1, true);
            for (int i = 1; i <= steps; i++)
                velk.moveTo(col + i, row - i % 3);
            velk.button(1, false);
        } else if (what == "window") {
            int width = 0, height = 0;
            in >> width >> height;
            resizeWindow(velk, width, height);
        } else if (what == "file") {
            std::string name, source;
            in >> name >> source;
            putFile(velk, name, source);
        } else if (what == "frame") {
            std::string out, mask;
            in >> out;
            const Picture frame = settled(velk);
            writePpm(frame, out);
            CarPose car;
            Camera camera;
            if (in >> mask >> car.yaw >> car.pos.x >> car.pos.z >> camera.eye.x >> camera.eye.y >> camera.eye.z >>
                camera.ref.x >> camera.ref.y >> camera.ref.z) {
                // The same frame with other ground and walls ("x" only redraws), then the committed
                // bitmaps back.
                replaceGrassBitmap(velk.path("grass.bmp"), {255, 0, 255}, {0, 255, 255});
                replaceGrassBitmap(velk.path("Wall.bmp"), {255, 255, 0}, {0, 0, 0});
                // A busy machine may take longer than settled's quiet spell to draw either, so each
                // waits for its own sign first: the picture changed, or came back.
                velk.key("x");
                if (!velk.waitForChange(frame))
                    throw std::runtime_error("the other ground and walls never showed");
                writeCarMask(camera, car, frame, settled(velk), mask);
                putFile(velk, "grass.bmp", VELK_ASSETS_DIR "/grass.bmp");
                putFile(velk, "Wall.bmp", VELK_ASSETS_DIR "/Wall.bmp");
                velk.key("x");
                if (!velk.waitForSame(frame))
                    throw std::runtime_error("the committed bitmaps back did not give the same frame");
            }
        } else {
            throw std::runtime_error("unknown step: " + line);
        }
        if (!in && what != "menu" && what != "frame")
            throw std::runtime_error("cannot read the step: " + line);
        if (!velk.running())
            throw std::runtime_error("velk ended at the step: " + line + "\nit said: " + velk.output());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: " << argv[0] << " STEPS-FILE [SESSION-FILE]\n";
        return 2;
    }
    std::ifstream steps(argv[1]);
    if (!steps) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    try {
        run(steps, argc == 3 ? argv[2] : nullptr);
    } catch (const std::exception& e) {
        std::cerr << "linux_frames: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
