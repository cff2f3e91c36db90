// Usage statistics and the daily goal.

import { invoke } from "../bridge/transport";
import type { UsageStats } from "../types/records";

export const GetUsageStats = () => invoke<UsageStats>("get_usage_stats");
export const ResetUsageStats = () => invoke<void>("reset_usage_stats");
export const SetDailyGoal = (goal: number) => invoke<void>("set_daily_goal", { goal });
