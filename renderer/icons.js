// Line icons drawn as inline SVG, so that the pages need no image files.
(function () {
    "use strict";

    const paths = {
        plus: ["M12 5v14", "M5 12h14"],
        edit: ["M4 20h4L19 9l-4-4L4 16v4z", "M13.5 6.5l4 4"],
        trash: ["M4 7h16", "M10 11v6", "M14 11v6", "M6 7l1 13h10l1-13", "M9 7V4h6v3"],
        upload: ["M12 15V4", "M7 9l5-5 5 5", "M5 15v4h14v-4"],
        download: ["M12 4v11", "M7 10l5 5 5-5", "M5 15v4h14v-4"],
        terminal: ["M4 5h16v14H4z", "M7 9l3 3-3 3", "M12 15h5"],
        server: ["M4 4h16v6H4z", "M4 14h16v6H4z", "M8 7h.01", "M8 17h.01"],
        copy: ["M9 9h11v11H9z", "M5 15H4V4h11v1"],
        maximize: ["M4 9V4h5", "M20 9V4h-5", "M4 15v5h5", "M20 15v5h-5"],
        restore: ["M9 4v5H4", "M15 4v5h5", "M9 20v-5H4", "M15 20v-5h5"],
        lock: ["M6 11h12v9H6z", "M8 11V8a4 4 0 0 1 8 0v3"],
    };

    const svgNs = "http://www.w3.org/2000/svg";

    function icon(name) {
        const svg = document.createElementNS(svgNs, "svg");
        svg.setAttribute("viewBox", "0 0 24 24");
        svg.setAttribute("fill", "none");
        svg.setAttribute("stroke", "currentColor");
        svg.setAttribute("stroke-width", "1.8");
        svg.setAttribute("stroke-linecap", "round");
        svg.setAttribute("stroke-linejoin", "round");
        svg.setAttribute("aria-hidden", "true");
        for (const d of paths[name] || []) {
            const path = document.createElementNS(svgNs, "path");
            path.setAttribute("d", d);
            svg.appendChild(path);
        }
        return svg;
    }

    // Replaces every <i data-icon="name"></i> placeholder of the document with its icon.
    function fillIcons(root) {
        for (const placeholder of Array.from(root.querySelectorAll("i[data-icon]"))) {
            placeholder.replaceWith(icon(placeholder.dataset.icon));
        }
    }

    window.vyrIcons = Object.freeze({ icon: icon, fillIcons: fillIcons });
})();
