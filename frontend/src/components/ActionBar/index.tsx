// A bottom bar of action buttons, optionally in groups, with content at the
// left and right. A click first calls onBeforeAction, then the button's own
// action (after actionDelay ms when that is above 0). A button with a
// shortcut shows its key label; one without shows its label as a tooltip.
// With draggable, the empty strip before the buttons moves the window.

import type { ReactNode } from "react";
import { Button, Tooltip } from "@douyinfe/semi-ui";
import { startWindowDrag } from "../FloatingWindow";
import { formatShortcut } from "../Kbd";
import "./index.css";

export interface ActionButton {
  key: string;
  label: string;
  icon?: ReactNode;
  theme?: "light" | "solid" | "borderless";
  type?: "primary" | "secondary" | "tertiary" | "warning" | "danger";
  disabled?: boolean;
  loading?: boolean;
  /** Such as "meta+c". */
  shortcut?: string;
  onClick(): void;
}

export interface ActionGroup {
  key: string;
  buttons: ActionButton[];
}

export interface ActionBarProps {
  actions: (ActionButton | ActionGroup)[];
  gap?: number;
  draggable?: boolean;
  leftContent?: ReactNode;
  rightContent?: ReactNode;
  className?: string;
  size?: "small" | "default" | "large";
  onBeforeAction?(): void;
  actionDelay?: number;
}

const isGroup = (a: ActionButton | ActionGroup): a is ActionGroup => "buttons" in a;

export default function ActionBar({
  actions,
  gap = 12,
  draggable = false,
  leftContent,
  rightContent,
  className,
  size = "default",
  onBeforeAction,
  actionDelay = 0,
}: ActionBarProps) {
  const click = (button: ActionButton) => () => {
    onBeforeAction?.();
    if (actionDelay > 0) setTimeout(button.onClick, actionDelay);
    else button.onClick();
  };
  const render = (button: ActionButton) => {
    const element = (
      <Button
        key={button.key}
        aria-label={button.label}
        data-action={button.key}
        icon={button.icon}
        theme={button.theme ?? "light"}
        type={button.type}
        size={size}
        disabled={button.disabled}
        loading={button.loading}
        onClick={click(button)}
      >
        {button.shortcut ? (
          <span className="mq-action-label">
            {button.label} <span className="mq-action-shortcut">{formatShortcut(button.shortcut)}</span>
          </span>
        ) : null}
      </Button>
    );
    return button.shortcut ? (
      element
    ) : (
      <Tooltip key={button.key} content={button.label}>
        {element}
      </Tooltip>
    );
  };
  return (
    <div className={`mq-action-bar ${className ?? ""}`} style={{ gap }}>
      {leftContent}
      <div
        className={`mq-action-bar-spacer${draggable ? " mq-action-bar-drag" : ""}`}
        onMouseDown={draggable ? startWindowDrag : undefined}
      />
      {actions.map((a) =>
        isGroup(a) ? (
          <div key={a.key} className="mq-action-group">
            {a.buttons.map(render)}
          </div>
        ) : (
          render(a)
        ),
      )}
      {rightContent}
    </div>
  );
}
